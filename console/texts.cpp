/*
 * The console edition's texts and constants, in the program's Spanish,
 * and the texts file that may put the texts in the user's language.
 */
#include "console.h"
#include "edition.h"
#include "ending.h"
#include "install_dirs.h"
#include "terminal.h"
#include "texts.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

char MSG1[90] = "";
char MSG2[90] = "\n Total llamadas =";
char MSG4[90] = "Pulsa una tecla para continuar";
char MSG5[10] = "Mas ";
char MSG6[10] = "S";
char MSG7[10] = "n";
char MSG8[10] = "c";

const char kMissingParameter[] =
	"\f\n\n\n  Error de ejecucion: FALTA PARAMETRO  .\n  Avisa al Sysop de ello";
const char kLinePrefix[] = "%2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d ";
const char kNameFormat[] = "%-42.42s\n";
const char kNameLine[] = "Zelga\n";
const char kNotice[] = "(c) 2026 ";
const char kAuthor[] = "los autores de Zelga \n";
const char kVersionLine[] = "Version 1.81 \n";
const char kBuildLine[] = "Compilado el %s a las %s horas\n";

const char *gTextsFile;
bool gPutAside;

namespace {

/* The user's texts file: under $XDG_CONFIG_HOME, else ~/.config. */
bool UserTextsFile(char *path, size_t cap)
{
	/* A relative XDG_CONFIG_HOME is no setting: it would depend on
	 * where zelga was started. */
	const char *config = std::getenv("XDG_CONFIG_HOME");
	if (config && config[0] == '/')
		return MakePath(path, cap, "%s/zelga/zelga.ini", config);
	const char *home = std::getenv("HOME");
	if (!home || home[0] != '/') {
		const passwd *pw = getpwuid(getuid());
		home = pw ? pw->pw_dir : nullptr;
	}
	return home && home[0] == '/' &&
	       MakePath(path, cap, "%s/.config/zelga/zelga.ini", home);
}

/* Reads path; false when it is not there and may be missing. */
bool Read(const char *path, bool mayBeMissing)
{
	char err[512];
	TextsRead read = ReadTexts(path, mayBeMissing, err, sizeof err);
	if (read == kTextsUnreadable || read == kTextsMalformed)
		EndZelga(read == kTextsMalformed ? kExitMalformedTexts : kExitUnreadableTexts, {err});
	return read == kTextsRead;
}

char settingsPath[4096];

/* The texts file's own build line, missing-parameter message and
 * cannot-open words; empty: the built-in ones. */
char buildLine[512];
char missingParameter[256];
char cannotOpen[64];

/*
 * The build line as a format for the build date and time: the text's
 * first two "%s" stand for them, "%%" for one '%', and any other '%' is
 * only itself, so that no text of a file can make printf read what it
 * was not given.
 */
void BuildFormat(const char *text)
{
	size_t n = 0;
	int fields = 0;
	for (const char *p = text; *p && n + 4 < sizeof buildLine; p++) {
		if (p[0] == '%' && p[1] == 's' && fields < 2) {
			buildLine[n++] = '%';
			buildLine[n++] = 's';
			fields++;
			p++;
		} else if (p[0] == '%') {
			/* "%%" is one '%', as printf's users write it. */
			buildLine[n++] = '%';
			buildLine[n++] = '%';
			if (p[1] == '%')
				p++;
		} else {
			buildLine[n++] = *p;
		}
	}
	buildLine[n++] = '\n';
	buildLine[n] = '\0';
}

bool FindAndRead()
{
	if (gTextsFile)
		return Read(gTextsFile, false);
	if (UserTextsFile(settingsPath, sizeof settingsPath) && Read(settingsPath, true))
		return true;
	return SystemConfigFile("zelga.ini", settingsPath, sizeof settingsPath) &&
	       Read(settingsPath, true);
}

} // namespace

/* Read once, before the run's options are settled, and kept for its texts. */
const char *ReadSettings()
{
	static int found = -1;
	if (found < 0)
		found = FindAndRead();
	if (!found)
		return nullptr;
	return gTextsFile ? gTextsFile : settingsPath;
}

/*
 * The texts of [ZELGA] that the file holds take the place of the
 * built-in ones; the prompt's keys stay what they are, whatever letters
 * it shows.  The console prints no title: MSG1 is not read.
 */
void LoadTexts()
{
	if (!ReadSettings())
		return;
	struct {
		const char *key;
		char *buf;
		size_t cap;
	} const texts[] = {
		{"MSG2", MSG2, sizeof MSG2}, {"MSG4", MSG4, sizeof MSG4},
		{"MSG5", MSG5, sizeof MSG5}, {"MSG6", MSG6, sizeof MSG6},
		{"MSG7", MSG7, sizeof MSG7}, {"MSG8", MSG8, sizeof MSG8},
		{"NOPARAM", missingParameter, sizeof missingParameter},
		{"NOOPEN", cannotOpen, sizeof cannotOpen},
	};
	for (const auto &t : texts)
		if (HasText("ZELGA", t.key))
			GetText("ZELGA", t.key, t.buf, t.cap);
	if (missingParameter[0])
		gPutAside = true;
	if (HasText("ZELGA", "BUILD")) {
		char text[sizeof buildLine / 2];
		GetText("ZELGA", "BUILD", text, sizeof text);
		BuildFormat(text);
	}
}

const char *OwnText(const char *builtin)
{
	if (builtin == kBuildLine && buildLine[0])
		return buildLine;
	if (builtin == kMissingParameter && missingParameter[0])
		return missingParameter;
	return builtin;
}

const char *CannotOpenText()
{
	return cannotOpen[0] ? cannotOpen : "cannot open";
}

void PutTitle() {}
