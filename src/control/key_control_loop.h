#pragma once

// Waits while the driver plays, acting on P, C and Escape, until the music
// has ended or been stopped.
void KeyControlLoop();
