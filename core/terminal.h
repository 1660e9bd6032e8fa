/*
 * What an edition supplies to the listing: the terminal it talks to, the
 * texts it prints, and the few steps that are its own.  Each edition
 * defines all of these in its own directory; the linker picks one.
 */
#ifndef ZELGA_CORE_TERMINAL_H
#define ZELGA_CORE_TERMINAL_H

#include <cstdint>

/* Output.  PutText takes printf conventions. */
void PutText(const char *fmt, ...);
void PutChar(char c);
void ClearScreen();
void SetColor(unsigned char colour);

/* Keys: any key, or one of set (returned as written in set). */
void WaitKey();
char ChooseKey(const char *set);

/* Ends the run from any depth; an open history file gets closed. */
[[noreturn]] void EndRun(int status);

/* Counted lines allowed on a page before the prompt. */
uint16_t PageLimit();

/* The text set; capacities include the NUL. */
extern char MSG1[90];   /* title */
extern char MSG2[90];   /* label of the total line */
extern char MSG4[90];   /* press-a-key text */
extern char MSG5[10];   /* head of the page prompt */
extern char MSG6[10];   /* the three answer letters shown */
extern char MSG7[10];
extern char MSG8[10];

/* Steps that only some editions take. */
void LoadTexts();
void PutTitle();
[[noreturn]] void CannotOpen(const char *path);

/* Edition constants. */
extern const char kMissingParameter[];
extern const char kLinePrefix[];   /* day month year hour minute zone net node point */
extern const char kNameFormat[];
extern const char kNameLine[];
extern const char kNotice[];
extern const char kAuthor[];
extern const char kVersionLine[];
extern const char kBuildLine[];    /* build date, build time */

#endif
