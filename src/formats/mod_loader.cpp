#include "formats/mod_loader.h"

#include "song/amiga_periods.h"

namespace modloader {

uint8_t PeriodToNote(uint16_t period) { return amiga::PeriodToNote(period); }

}  // namespace modloader
