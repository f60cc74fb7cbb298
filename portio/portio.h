/*
 * libportio: one-byte writes to, and reads from, the registers of a PC
 * parallel port.
 *
 * The program finds this library by its file name, libportio.so, through the
 * dynamic loader, so a library of the same name that comes first on the
 * loader path (a recording one for tests, a simulated one for trying the
 * program without hardware) takes its place.
 *
 * Error rule, the same for PortOut, PortRead and PortChange:
 *   they never abort or throw. After each call, PortLastError() on the same
 *   thread returns NULL when the access reached the port, or a NUL-terminated
 *   English sentence saying why it did not and what to do about it; a value
 *   returned is then 0. The sentence stays valid until the next of these
 *   calls on that thread. A failure is never remembered: the next call tries
 *   the port afresh.
 *
 * Sharing a port: through ppdev the real library claims the port only around
 *   each access (PPCLAIM, the access, PPRELEASE; the device stays open), and
 *   takes an advisory lock (flock) on the open /dev/parportN around each
 *   claim, so that programs using this library take turns and never queue a
 *   claim in the kernel. Before each claim it looks at the port's holder
 *   (/proc/sys/dev/parport/parportN/devices/active). A port that another
 *   program or driver holds, or that another program keeps locked, for more
 *   than 50 ms is busy: the call fails and names the holder. It never waits
 *   longer than that, and never reaches around a holder by direct I/O.
 *
 * A library that exports only PortOut is a valid stand-in; callers then take
 * every write as done. Every other routine is optional.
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

/* Reads one byte from the I/O address `port`. Where `port` is the base
 * address of a kernel port, the data register (PPRDATA); where it is base +
 * 1, the status register (PPRSTATUS), as the register holds it (BUSY
 * inverted); otherwise, and where ppdev cannot be used, by direct I/O on that
 * one address as PortOut does. Base + 2 of a ppdev port, the control
 * register, is refused with a clear error: ppdev keeps a copy of it per
 * program, not the port's own value. 0 on failure. Optional. */
PORTIO_EXPORT unsigned char PortRead(unsigned short port);

/* Under one claim of the port: reads the data register at `port`, clears the
 * bits of `clear`, sets the bits of `set` (set wins where both name a bit),
 * writes the result and returns it, so that programs changing different
 * lines at once lose none. Where `port` is the status or control register of
 * a ppdev port, a clear error. 0 on failure. Optional. */
PORTIO_EXPORT unsigned char PortChange(unsigned short port, unsigned char clear, unsigned char set);

/* NULL when the last PortOut, PortRead or PortChange on this thread
 * succeeded, else why it failed. */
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
