/*
 * The colours both programs show on an ANSI terminal: the PC's sixteen
 * colours the listing asks for (3 cyan, 7 light grey) and those of the
 * call line's parts, and the sequence that gives the terminal's own back.
 */
#ifndef ZELGA_UNIX_COLORS_H
#define ZELGA_UNIX_COLORS_H

extern const char kColorReset[];

/* PC colour 0 to 15 as an ANSI sequence (8 to 15 bold). */
const char *PcColor(unsigned char color);

/*
 * The colour of a call line's part, by the plug-in's in-text code:
 * 0x04 the name (light yellow), 0x05 the date (light green), 0x06 the
 * address (light magenta), 0x07 the time (white).
 */
const char *PartColor(unsigned char code);

#endif
