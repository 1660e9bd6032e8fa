/*
 * The plug-in's texts, configured by the sysop in the host under ZELGA,
 * and its constants.  The bytes 0x04 to 0x07 in the constants are
 * colour codes for the host's output.
 */
#include "dialogue.h"
#include "host.h"
#include "edition.h"
#include "terminal.h"

/* Empty until loaded: a text the host has none for prints as nothing. */
char MSG1[90];
char MSG2[90];
char MSG4[90];
char MSG5[10];
char MSG6[10];
char MSG7[10];
char MSG8[10];

const char kMissingParameter[] = "\f\n\n\n  Error 001: READ MANUAL.\n  Please Call Sysop";
const char kLinePrefix[] = "\x05%2d/%2.2d/%4d \x07%2d:%2.2d \x06%d:%d/%d.%d ";
const char kNameFormat[] = "\x04%-42.42s\n";
const char kNameLine[] = "Zelga\n";
const char kNotice[] = "\x06(c) 2026 ";
const char kAuthor[] = "\x07los autores de Zelga \n";
const char kVersionLine[] = "Version 1.9 \n";
const char kBuildLine[] = "\x07" "Compiled on \x06%s \x07" "at \x05%s\n";

void LoadTexts()
{
	struct {
		const char *key;
		char *buf;
		size_t cap;
	} const texts[] = {
		{"MSG1", MSG1, sizeof MSG1}, {"MSG2", MSG2, sizeof MSG2},
		{"MSG4", MSG4, sizeof MSG4}, {"MSG5", MSG5, sizeof MSG5},
		{"MSG6", MSG6, sizeof MSG6}, {"MSG7", MSG7, sizeof MSG7},
		{"MSG8", MSG8, sizeof MSG8},
	};
	for (const auto &t : texts)
		Host<HostGetTextFn>(kHostGetText)("ZELGA", t.key, t.buf, t.cap);
}

/* The title and the lines it takes, counted as the page's first three. */
void PutTitle()
{
	PutText("%s\n", MSG1);
	LINEA();
	LINEA();
	LINEA();
}
