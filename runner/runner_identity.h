#pragma once
// Identity of the program, compiled in.

namespace mv {
inline constexpr const char kDisplayName[] = "Zindle 测试";      // the display name in Chinese (see DisplayName)
inline constexpr const char kApplicationName[] = "Zindle Test";  // settings and folder names
inline constexpr const char kAppUserModelId[] = "Zindle.Desktop.Test"; // single instance, notifications
inline constexpr const char kUrlScheme[] = "zindle-test";        // deep links
inline constexpr int kWindowWidth = 1100;                        // logical units
inline constexpr int kWindowHeight = 760;
} // namespace mv
