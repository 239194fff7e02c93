#pragma once
// Filler virtual functions that push the game's real virtual functions to the slots plugins call by
// number (see vtable_slots.h). Each filler gets its own name (virtual functions with the same name would
// override rather than add a slot), built by pasting one letter per doubling, so a run of N slots is the
// binary decomposition of N. The fillers are never called; the slot tests pin the result.

#define SIM_VPAD_1(p)                                                                                        \
    virtual void p() {}
#define SIM_VPAD_2(p) SIM_VPAD_1(p##a) SIM_VPAD_1(p##b)
#define SIM_VPAD_4(p) SIM_VPAD_2(p##a) SIM_VPAD_2(p##b)
#define SIM_VPAD_8(p) SIM_VPAD_4(p##a) SIM_VPAD_4(p##b)
#define SIM_VPAD_16(p) SIM_VPAD_8(p##a) SIM_VPAD_8(p##b)
#define SIM_VPAD_32(p) SIM_VPAD_16(p##a) SIM_VPAD_16(p##b)
#define SIM_VPAD_64(p) SIM_VPAD_32(p##a) SIM_VPAD_32(p##b)
#define SIM_VPAD_128(p) SIM_VPAD_64(p##a) SIM_VPAD_64(p##b)
