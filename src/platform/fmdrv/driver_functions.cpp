/*
 * Turns one register-level driver call into one FmPlayback call. BX selects the function, the
 * other registers are unpacked into its arguments, and the reply is written over AX, so an
 * argument passed there is gone afterwards.
 */
#include "platform/fmdrv/driver_functions.h"

#include "platform/fmdrv/fm_playback.h"

namespace platform {

void CallFmFunction(FmPlayback& p, Registers& r) {
    switch (FmFunction(r.bx)) {
        case FmFunction::kVersion: r.ax = kFmDriverVersion; break;
        case FmFunction::kStatusAddress: {
            // DX:AX carries the new address in and the old one out, so both registers are read
            // before either is overwritten.
            const FarPtr before = p.SetStatusAddress(FarPtr{r.dx, r.ax});
            r.dx = before.segment;
            r.ax = before.offset;
            break;
        }
        case FmFunction::kInstruments:
            p.SetInstruments(FarPtr{r.dx, r.ax}, r.cx);
            r.ax = 0;
            break;
        case FmFunction::kSystemClock:
            p.SetSystemClock(r.ax);
            r.ax = 0;
            break;
        case FmFunction::kDriverClock:
            p.SetDriverClock(r.ax);
            r.ax = 0;
            break;
        case FmFunction::kTranspose:
            // The cast restores the sign: AX FFFEh transposes by -2 semitones, not by 65534.
            p.SetTranspose(int16_t(r.ax));
            r.ax = 0;
            break;
        case FmFunction::kPlay: r.ax = p.Play(FarPtr{r.dx, r.ax}) ? 0 : 1; break;
        case FmFunction::kStop: r.ax = p.Stop() ? 0 : 1; break;
        case FmFunction::kReset:
            p.Reset();
            r.ax = 0;
            break;
        case FmFunction::kPause: r.ax = p.Pause() ? 0 : 1; break;
        case FmFunction::kResume: r.ax = p.Resume() ? 0 : 1; break;
        case FmFunction::kUnpublished12:
        case FmFunction::kUnpublished13:
        case FmFunction::kUnpublished14: r.ax = 0; break;
        default: r.ax = 0xFFFF; break;
    }
}

}  // namespace platform
