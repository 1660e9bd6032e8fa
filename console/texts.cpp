/* The console edition's texts and constants, in the program's Spanish. */
#include "console.h"
#include "edition.h"
#include "terminal.h"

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

const char kUsage[] = "usage: zelga HISTORY.DAT [/N:n] [/D:n] [/R]";

/* The console has its texts built in and prints no title. */
void LoadTexts() {}
void PutTitle() {}
