/*
 * The screen dialogue: the pager that counts lines and asks whether to go
 * on, the centred press-a-key line and the closing summary.
 */
#ifndef ZELGA_CORE_DIALOGUE_H
#define ZELGA_CORE_DIALOGUE_H

#include <cstddef>
#include <cstdint>

extern uint16_t nLinea;    /* "line number": lines counted on this page */
extern int bPaging;        /* 0 once the user answered "C", or for a run never paged (--follow) */

/* "line": counts a line printed, and prompts when the page is full. */
void LINEA();

/*
 * A line of the listing that takes rows of the screen (LineRows): before
 * it is printed, RoomFor prompts if the page cannot hold it whole; after
 * it, CountRows counts it as LINEA counts a line of one row.
 */
void RoomFor(unsigned rows);
void CountRows(unsigned rows);

/* The columns a text shows: its bytes but control bytes and UTF-8's
 * continuation bytes. */
size_t Columns(const char *text);

/* "centre message": text centred on a line of its own. */
void CentraMsg(const char *text);
/* "enter" (the key it asks for): the press-a-key line, centred, before a key wait. */
void enter();
/* "exit": the closing summary, the total of calls and the banner. */
void Salida(long total);

#endif
