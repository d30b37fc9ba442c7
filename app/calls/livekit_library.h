#pragma once
// The LiveKit client core's file, opened at run time: first the stub library of the
// napi_* functions it imports (globally), then the file itself, then its C interface.
// Opened once per process; when the file is missing or will not open, error() says why
// and calls cannot connect.

#include <QString>

#include <cstdint>

namespace mv {

class LiveKitLibrary {
public:
    using InitializeFn = void (*)(void (*callback)(const uint8_t *, size_t), bool captureLogs, const char *sdk,
                                  const char *sdkVersion);
    using RequestFn = uint64_t (*)(const uint8_t *data, size_t len, const uint8_t **resData, size_t *resLen);
    using DropHandleFn = bool (*)(uint64_t handle);
    using DisposeFn = void (*)();

    // Opens the stub library and the core's file (the paths beside the program unless
    // given). Empty when they opened and every function was found; else the reason.
    static QString open(const QString &corePath = {}, const QString &stubPath = {});
    static bool isOpen();
    static QString error();

    static InitializeFn initialize;
    static RequestFn request;
    static DropHandleFn dropHandle;
    static DisposeFn dispose;
};

} // namespace mv
