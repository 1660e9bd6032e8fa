/*
 * The screen dialogue: the pager that counts lines and asks whether to go
 * on, the centred press-a-key line and the closing summary.
 */
#ifndef ZELGA_CORE_DIALOGUE_H
#define ZELGA_CORE_DIALOGUE_H

#include <cstdint>

extern uint16_t nLinea;    /* lines counted on this page */
extern int bPaging;        /* 0 once the user answered "C" */

void LINEA();
void CentraMsg(const char *text);
void enter();
void Salida(long total);

#endif
