/*
 * The call-history record: fixed 102-byte records written by the mailer,
 * 16-bit little-endian numbers, an 80-byte name.  One record at a time is
 * read into mahis.
 */
#ifndef ZELGA_CORE_RECORD_H
#define ZELGA_CORE_RECORD_H

#include <cstdint>

#include "services.h"

enum {
	kRecordSize = 102,
	kReadSize = 101,        /* the last byte of a record is never read */
	kYear = 0,
	kMonth = 2,
	kDay = 4,
	kHour = 6,
	kMinute = 8,
	kZone = 12,
	kNet = 14,
	kNode = 16,
	kPoint = 18,
	kName = 21,
	kNameSize = 80,
};

/* "history": one record of the file. */
struct Historia {
	unsigned char byte[kRecordSize];
};

/* "my history": the record buffer.  Byte 101 stays zero: it ends every name. */
extern Historia mahis;

/* "field": the 16-bit field at offset off, whatever the host's byte order. */
inline int16_t Campo(const Historia &h, int off)
{
	return static_cast<int16_t>(
		static_cast<uint16_t>(h.byte[off] | h.byte[off + 1] << 8));
}

/* "read record": record k into mahis; false unless all of it was there. */
bool LeeRegistro(HistFile *f, int64_t k);

/* "count records": the whole records of the open history file; -1 when
 * it cannot be measured now. */
int64_t CuentaRegistros(HistFile *f);

#endif
