/* Reading a record by number into the single record buffer. */
#include "record.h"

Historia mahis;

bool LeeRegistro(HistFile *f, int64_t k)
{
	FileSeek(f, MulLong(kRecordSize, k), 0);
	return FileRead(mahis.byte, kReadSize, 1, f) == 1;
}
