/*
 * What the console's entry needs of its terminal and texts, beyond what
 * the listing asks of them.
 */
#ifndef ZELGA_CONSOLE_CONSOLE_H
#define ZELGA_CONSOLE_CONSOLE_H

/* The usage line of --help, for standard error. */
extern const char kUsage[];

/* Pages follow the terminal's size as the window is resized. */
void FollowScreen();

#endif
