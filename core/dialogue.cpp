/*
 * The pager, the press-a-key line and the closing summary, shared by both
 * editions; what differs comes through terminal.h and edition.h.
 *
 * The pager counts rows of the screen: a line counts as the rows it
 * takes (one, unless the terminal is narrower than the line and wraps
 * it), so that at every prompt all that was printed since the last one
 * is still on the screen.
 */
#include "dialogue.h"

#include "buildstamp.h"
#include "edition.h"
#include "ending.h"
#include "services.h"
#include "terminal.h"

uint16_t nLinea = 0;
int bPaging = 1;

namespace {

uint16_t PromptRows()
{
	return LineRows(Columns(MSG5) + 1 + Columns(MSG6) + 1 + Columns(MSG7) + 1 +
			Columns(MSG8) + 1);
}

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
		EndRun(kExitListed);
	/* The prompt is the first line of the new page. */
	nLinea = PromptRows();
}

/* Rows that text takes when printed from a row's start, running on. */
struct RowCount {
	unsigned rows;
	size_t column;
};

void CountText(RowCount &c, const char *text)
{
	for (const char *p = text; *p; p++) {
		if (*p == '\n') {
			c.rows += LineRows(c.column);
			c.column = 0;
		} else if (static_cast<unsigned char>(*p) >= 0x20 &&
			   (static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
			c.column++;
		}
	}
}

/* CentraMsg's spaces before text: none when it fills 78 columns or more. */
int CentringSpaces(const char *text)
{
	int n = (80 - static_cast<int>(TextLength(text))) / 2;
	return n > 1 ? n - 1 : 0;
}

/* The press-a-key line and the two blank rows above it. */
void PutEnter()
{
	SetColor(3);
	PutText("\n");
	PutText("\n");
	CentraMsg(MSG4);
	PutText("\n");
}

/* The rows of the closing summary, as Salida prints it. */
unsigned SummaryRows(long total)
{
	RowCount c = {0, 0};
	CountText(c, MSG2);
	c.column += 1 + (total < 0);
	for (long n = total; n; n /= 10)
		c.column++;
	c.column += total == 0;
	CountText(c, "\n\n");
	CountText(c, kNameLine);
	CountText(c, kNotice);
	CountText(c, kAuthor);
	CountText(c, kVersionLine);
	/* The size the call line's prefix is formatted at: one size for all. */
	char line[80];
	FormatText(line, sizeof line, kBuildLine, kBuildDate, kBuildTime);
	CountText(c, line);
	CountText(c, "\n\n");
	c.column += static_cast<size_t>(CentringSpaces(MSG4));
	CountText(c, MSG4);
	CountText(c, "\n");
	return c.rows;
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

/*
 * A page holds PageLimit() + 1 rows before its prompt, the last of them
 * the row that brings the prompt; a line that would pass that is asked
 * for first, on a page of its own.
 */
void RoomFor(unsigned rows)
{
	/* A page that holds no more than its prompt gains nothing from another. */
	if (bPaging && nLinea > PromptRows() && nLinea + rows > PageLimit() + 1u)
		Prompt();
}

void CountRows(unsigned rows)
{
	if (!bPaging)
		return;
	nLinea = static_cast<uint16_t>(nLinea + rows > 0xFFFFu ? 0xFFFFu : nLinea + rows);
	if (nLinea > PageLimit())
		Prompt();
}

size_t Columns(const char *text)
{
	RowCount c = {0, 0};
	CountText(c, text);
	return c.column;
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

/*
 * The total line, the banner and the press-a-key line are one block,
 * never split by a prompt: when the rows left on the page cannot hold
 * it, the prompt comes first, on a line of its own.  A screen too small
 * for it even then shows it whole, scrolling.
 */
void Salida(long total)
{
	/* Its last row, the press-a-key line, stands where a prompt would,
	 * with the row the cursor waits on below it: a page holds
	 * PageLimit() + 2 rows with them.  A page that holds no more than its
	 * prompt gains nothing from another. */
	if (bPaging && nLinea > PromptRows() && nLinea + SummaryRows(total) > PageLimit() + 2u)
		Prompt();
	SetColor(7);
	PutText("%s %ld", MSG2, total);
	PutText("\n");
	PutText("\n");
	PutText("%s", kNameLine);
	PutText("%s", kNotice);
	PutText("%s", kAuthor);
	PutText("%s", kVersionLine);
	PutText(kBuildLine, kBuildDate, kBuildTime);
	PutEnter();
	WaitKey();
}
