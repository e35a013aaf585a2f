/* SPDX-License-Identifier: MIT */
/*
 * ltcextract - read SMPTE linear timecode (LTC) out of a block of audio.
 *
 * The library has one function, ConvertBufferToTime(). It decodes the
 * block with libltc and reports the time at the block's start.
 * Each call stands alone: no state is kept between calls, nothing is
 * logged, no file is touched and no thread is started.
 */
#ifndef LTCEXTRACT_H
#define LTCEXTRACT_H

#include <stdbool.h>
#include <stdint.h>

/* LTCEXTRACT_API marks the one exported function.
 * Windows: dllexport while building the DLL (LTCEXTRACT_BUILDING), dllimport
 * for its users unless they link it statically (LTCEXTRACT_STATIC).
 * Elsewhere: default visibility; the library is built with hidden visibility
 * so that nothing else leaves it. */
#ifndef LTCEXTRACT_API
#  if defined(_WIN32) || defined(__CYGWIN__)
#    if defined(LTCEXTRACT_BUILDING)
#      define LTCEXTRACT_API __declspec(dllexport)
#    elif defined(LTCEXTRACT_STATIC)
#      define LTCEXTRACT_API
#    else
#      define LTCEXTRACT_API __declspec(dllimport)
#    endif
#  elif defined(__GNUC__) && __GNUC__ >= 4
#    define LTCEXTRACT_API __attribute__((visibility("default")))
#  else
#    define LTCEXTRACT_API
#  endif
#endif

/* The platform's standard C calling convention (cdecl on Windows x86-64,
 * which is the only convention there; the System V ABI elsewhere). */
#ifndef LTCEXTRACT_CALL
#  if defined(_WIN32) && !defined(_WIN64)
#    define LTCEXTRACT_CALL __cdecl
#  else
#    define LTCEXTRACT_CALL
#  endif
#endif

/* Nothing is thrown across the boundary; C++ callers may rely on it. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#  define LTCEXTRACT_NOEXCEPT noexcept
#else
#  define LTCEXTRACT_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/**
 * Read the time at the start of a block of audio carrying LTC.
 *
 * The block is one channel of 32-bit float samples in time order, full scale
 * +-1.0, at any sample rate: 23.976, 24, 25, 29.97 and 30 fps at 8 kHz to
 * 192 kHz all decode. The bit length is measured from the block's first
 * samples and libltc's decoder started from it.
 *
 * What a block must hold: at least one whole LTC frame (80 bits, sync word
 * last) and the first sample of the level change that opens the bit after
 * it (a block that ends where a frame ends does not yield that frame; one
 * sample more, once the edge has crossed the centre, does). A block that
 * starts on a frame boundary gives that frame from one frame and a sample
 * on, played forwards or backwards; blocks of two frames or more give the
 * time at their start wherever they are cut.
 *
 * The signal is conditioned first: its baseline (DC, hum, a fade) is taken
 * away and a gain brings it to full scale, so quiet signals (down to about
 * -60 dBFS) decode as loud ones do.
 *
 * Which frame is reported: the first whole frame in the block (or the frame
 * the block's first sample cut into, where it is read right), however long
 * the block. Every frame libltc completes is read again from the signal's
 * own level changes, cell by cell; a frame whose cells read the same, with
 * valid BCD digits, is reported alone. Any other frame is reported only when
 * the frame after it reads the same and follows it. Where no frame can be
 * trusted the answer is false, never a time the signal does not carry.
 * Audio played backwards is decoded too (its frames come in falling order
 * of time, so its first frame is its latest time); the direction is not
 * reported. The four values are the frame's BCD digits taken as stored:
 * hours 0..45, minutes 0..85, seconds 0..85, frames 0..45 (a well-formed
 * signal gives 0..23, 0..59, 0..59, 0..29; digits out of range are reported
 * where two frames running carry them). The drop-frame flag, user bits and
 * date are not reported.
 *
 * Samples: NaN carries no level (it is read as lying on the signal's
 * centre, wherever a DC offset puts that), values above +1.0 (+inf too) as
 * +1.0 and values below -1.0 (-inf too) as -1.0; every other value is used
 * as it is.
 * The block is only read, never written and never kept after the call.
 * Decoding stops once a frame is settled, so the cost of a call follows
 * where the first frame ends, not the length of the block.
 *
 * Threads: any number of threads may call at once, each with its own output
 * locations; calls share no writable state.
 *
 * @param samples     [in] first sample of the block; must not be NULL.
 * @param sampleCount [in] number of samples (not bytes), 1 .. 4294967295.
 * @param hours       [out] receives the hours, or NULL to skip it.
 * @param minutes     [out] receives the minutes, or NULL to skip it.
 * @param seconds     [out] receives the seconds, or NULL to skip it.
 * @param frames      [out] receives the frame number, or NULL to skip it.
 * @return true when a frame was decoded and trusted and the non-NULL
 *         outputs were written; false when @p samples is NULL, @p sampleCount
 *         is 0, no frame in the block can be trusted (silence, no LTC, too
 *         short, too noisy) or memory for the decoder ran out. On false no
 *         output is touched.
 */
LTCEXTRACT_API bool LTCEXTRACT_CALL ConvertBufferToTime(const float* samples, uint32_t sampleCount,
                                                        int32_t* hours, int32_t* minutes,
                                                        int32_t* seconds, int32_t* frames)
                                                        LTCEXTRACT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* LTCEXTRACT_H */
