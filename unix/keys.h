/*
 * Single keys from standard input.  From a terminal a key is read
 * without Enter and without echo; from a terminal or a socket a key's
 * bytes (an escape sequence, a UTF-8 character) come as one key; from a
 * file or a pipe each byte is a key.
 */
#ifndef ZELGA_UNIX_KEYS_H
#define ZELGA_UNIX_KEYS_H

/* Whether keys come from a terminal: decided at the first call (the
 * signals' set-up makes it), so still true once that terminal has hung up. */
bool KeysFromTerminal();

/*
 * Keys would come from a terminal while the output goes elsewhere (a
 * pipe, a file): a prompt there is not seen, so no key is awaited, and a
 * pager reading that terminal keeps its keys.  Decided at the first call.
 */
bool PromptsUnseen();

/*
 * For input that carries more than keys (telnet's commands): every byte
 * read goes through filter, which gives the key byte it is, or -1 when
 * it is none.  Null for none.
 */
void FilterInput(int (*filter)(unsigned char));

/* A key byte read ahead by the program itself, given out before any
 * byte read from now on (a few dozen are kept). */
void KeyAhead(unsigned char b);

/*
 * The next key, output flushed first: a byte, or a terminal's whole
 * escape sequence (cursor and function keys) as 0x1b; -1 when input has
 * ended.
 */
int ReadKey();

/*
 * The next key that is in set, returned as written there: letters match
 * in either case, LF as CR.  -1 when input ends.
 */
int ChooseFrom(const char *set);

#endif
