/* The colour sequences of colors.h. */
#include "colors.h"

const char kColorReset[] = "\033[0m";

const char *PcColor(unsigned char color)
{
	/* PC order to ANSI order, bold for 8 to 15. */
	static const char *const pc[] = {
		"\033[0;30m", "\033[0;34m", "\033[0;32m", "\033[0;36m",
		"\033[0;31m", "\033[0;35m", "\033[0;33m", "\033[0;37m",
		"\033[1;30m", "\033[1;34m", "\033[1;32m", "\033[1;36m",
		"\033[1;31m", "\033[1;35m", "\033[1;33m", "\033[1;37m",
	};
	return pc[color & 15];
}

const char *PartColor(unsigned char code)
{
	static const char *const part[] = {
		"\033[1;33m", "\033[1;32m", "\033[1;35m", "\033[1;37m",
	};
	return part[(code - 4) & 3];
}
