/*
 * The pager, the press-a-key line and the closing summary, shared by both
 * editions; what differs comes through terminal.h and edition.h.
 */
#include "dialogue.h"

#include "buildstamp.h"
#include "edition.h"
#include "services.h"
#include "terminal.h"

uint16_t nLinea = 0;
int bPaging = 1;

namespace {

/* The page is full: ask whether to go on.  Kept out of LINEA's way. */
__attribute__((noinline)) void Prompt()
{
	SetColor(7);
	PutText("%s[", MSG5);
	SetColor(3);
	PutText("%s", MSG6);
	SetColor(7);
	PutText(",%s,%s]\n", MSG7, MSG8);
	char key = ChooseKey("SJYNC\r");
	if (key == 'C')
		bPaging = 0;
	else if (key == 'N')
		EndRun(0);
	/* The prompt is the first line of the new page. */
	nLinea = 1;
}

} // namespace

/* Called for every line: the test that the page is not full stays small. */
void LINEA()
{
	if (!bPaging)
		return;
	nLinea++;
	if (nLinea > PageLimit())
		Prompt();
}

void CentraMsg(const char *text)
{
	int n = (80 - static_cast<int>(TextLength(text))) / 2;
	for (int i = 1; i < n; i++)
		PutText(" ");
	PutText("%s", text);
}

/*
 * The press-a-key line takes three rows, the two blank ones above it
 * included: each is counted as it is begun, so that a prompt a count
 * brings comes before the text and never after it.
 */
void enter()
{
	SetColor(3);
	PutText("\n");
	LINEA();
	PutText("\n");
	LINEA();
	LINEA();
	CentraMsg(MSG4);
	PutText("\n");
}

void Salida(long total)
{
	SetColor(7);
	PutText("%s %ld", MSG2, total);
	LINEA();
	/* A row counted as it is begun: a prompt the count brings goes below it. */
	PutText("\n");
	LINEA();
	PutText("\n");
	LINEA();
	/* The name line and the credits line: two rows, two counts. */
	PutText("%s", kNameLine);
	LINEA();
	PutText("%s", kNotice);
	PutText("%s", kAuthor);
	LINEA();
	PutText("%s", kVersionLine);
	LINEA();
	PutText(kBuildLine, kBuildDate, kBuildTime);
	LINEA();
	enter();
	WaitKey();
}
