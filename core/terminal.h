/*
 * The terminal the listing talks to: output, colour, keys, the end of
 * the run and the page length.  Each edition defines these in its own
 * directory; the linker picks one.
 */
#ifndef ZELGA_CORE_TERMINAL_H
#define ZELGA_CORE_TERMINAL_H

#include <cstddef>
#include <cstdint>

#include "ending.h"

/* Output.  PutText takes printf conventions. */
void PutText(const char *fmt, ...);
void PutChar(char c);
void ClearScreen();
void SetColor(unsigned char color);

/*
 * One call's line of the listing, counted on the page: the bytes of
 * zelga.h's PutLineInParts, which the plug-in's host must see call by
 * call; an edition that owns its output may make them its own way.
 * The record is only read.
 */
struct Historia;
void PutCallLine(const Historia &h);

/* Keys: any key, or one of set (returned as written in set). */
void WaitKey();
char ChooseKey(const char *set);

/* Ends the run from any depth; an open history file gets closed. */
[[noreturn]] void EndRun(ExitStatus status);

/* Counted lines allowed on a page before the prompt. */
uint16_t PageLimit();

/*
 * The rows of the screen a line of that many columns takes: more than
 * one where the terminal is narrower and wraps it; 1 where lines never
 * wrap, and for an empty line.
 */
uint16_t LineRows(size_t columns);

#endif
