#pragma once

namespace tallymap {
} // namespace tallymap
