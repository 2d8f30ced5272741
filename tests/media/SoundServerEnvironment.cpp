// Every test of this suite runs beside a sound server of its process's own.

#include "SoundServer.h"

namespace {

[[maybe_unused]] const auto* const kSoundServer = ::testing::AddGlobalTestEnvironment(new corvanel::test::SoundServerEnvironment);

} // namespace
