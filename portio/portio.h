/*
 * libportio: one-byte writes to the data register of a PC parallel port.
 *
 * The program finds this library by its file name, libportio.so, through the
 * dynamic loader, so a library of the same name that comes first on the
 * loader path (a recording one for tests, a simulated one for trying the
 * program without hardware) takes its place.
 *
 * Error rule, the same for every routine here:
 *   PortOut returns nothing and never aborts, throws or blocks behind another
 *   program. After each call, PortLastError() on the same thread returns NULL
 *   when the byte reached the data register, or a NUL-terminated English
 *   sentence saying why it did not and what to do about it. The sentence
 *   stays valid until the next PortOut on that thread. A failure is never
 *   remembered: the next PortOut tries the port afresh.
 *
 * A library that exports only PortOut is a valid stand-in; callers then take
 * every write as done.
 */
#ifndef PORTIO_PORTIO_H
#define PORTIO_PORTIO_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PORTIO_EXPORT __attribute__((visibility("default")))
#else
#define PORTIO_EXPORT
#endif

/* File name by which the program looks the library up. */
#define PORTIO_LIBRARY_NAME "libportio.so"

/* Writes `data` to the I/O port `port`, the data register of a parallel port.
 * The real library reaches it through the kernel's ppdev device of the port
 * with that base address and, where there is none or it cannot be opened,
 * through direct port I/O on that one address. A port that another program
 * or driver holds is busy: the write fails and names the holder. */
PORTIO_EXPORT void PortOut(unsigned short port, unsigned char data);

/* NULL when the last PortOut on this thread succeeded, else why it failed. */
PORTIO_EXPORT const char* PortLastError(void);

/* A human-readable text of several lines about the machine's parallel ports.
 * First a line saying how many ports the kernel knows, then each of them on
 * a line of its own, indented:
 *   "  parport0 at 0xDC00: IRQ 6, modes PCSPP,TRISTATE; free; /dev/parport0
 *    root:lp crw-rw----, this user may open it"
 * (parportN, base address, IRQ, modes, holder, its /dev/parportN node and
 * whether this user may open it, judged with the effective ids), or one line
 * saying that no parallel-port driver is loaded and how to load it. Then, for
 * each of the `count` addresses, one line that begins with the address
 * ("0x378: ") and says how a write would go right now, in the words of the
 * write's own error where it would fail; an address the kernel has no port
 * at gets a second, indented line with the addresses it has. `addresses` may
 * be NULL when `count` is 0.
 * It opens no device, claims nothing, writes nothing and changes no state of
 * the library. The text stays valid until the next PortReport on that
 * thread. Optional: a stand-in may leave it out. */
PORTIO_EXPORT const char* PortReport(const unsigned short* addresses, unsigned count);

/* The base addresses of the kernel's parallel ports, as data. Returns 1 +
 * the highest N for which the kernel has a parportN (0 when it has none, or
 * no parallel-port driver is loaded), and fills bases[N] for every N below
 * both that count and `capacity` with the base address of parportN (the
 * first field of its base-addr), 0 where there is no parportN. `bases` may
 * be NULL when `capacity` is 0. Like PortReport it opens nothing, claims
 * nothing and writes nothing. Optional: a stand-in may leave it out. */
PORTIO_EXPORT unsigned PortBases(unsigned short* bases, unsigned capacity);

#ifdef __cplusplus
}
#endif

#endif
