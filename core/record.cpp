/*
 * Reading a record by number into the single record buffer, and the
 * history file as a source of calls (calls.h).
 */
#include "record.h"

#include "calls.h"

// Record k is found by its offset, k times 102, and read into this one shared buffer, so each read
// replaces the call before it.
Historia mahis;

bool LeeRegistro(HistFile *f, int64_t k)
{
	FileSeek(f, MulLong(kRecordSize, k), 0);
	return FileRead(mahis.byte, kReadSize, 1, f) == 1;
}

int64_t CuentaRegistros(HistFile *f)
{
	// Moving the position is harmless, as LeeRegistro seeks before each read.
	FileSeek(f, 0, 2);
	int64_t lLength = FileTell(f);
	if (lLength < 0)
		return -1;
	// A partial record at the end is not counted: 250 bytes give 2, with 46 left over.
	return lLength > 0 ? DivLong(lLength, kRecordSize) : 0;
}

namespace {

HistFile *File(void *state)
{
	return static_cast<HistFile *>(state);
}

int64_t CountRecords(void *state)
{
	return CuentaRegistros(File(state));
}

bool ReadRecord(void *state, int64_t k)
{
	return LeeRegistro(File(state), k);
}

void ForgetRecords(void *state)
{
	FileForget(File(state));
}

bool FileOrigin(void *state, CallsOrigin &o)
{
	return FileIdentity(File(state), o.dev, o.ino);
}

void CloseRecords(void *state)
{
	FileClose(File(state));
}

} // namespace

Calls HistoryCalls(HistFile *f)
{
	// The state is f itself, so CloseCalls closes it; the null goOn makes GoesOn false.
	return {f, CountRecords, ReadRecord, ForgetRecords, FileOrigin, CloseRecords, nullptr, false};
}

bool OpenHistoryCalls(const char *path, Calls &calls)
{
	HistFile *f = FileOpen(path);
	if (!f)
		return false;
	calls = HistoryCalls(f);
	return true;
}
