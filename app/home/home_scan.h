#pragma once
// The own QR card, shown over the home screen from the settings list's ID pill.

#include <QCoroTask>

namespace mv {

class HomePageState;

QCoro::Task<void> showOwnQr(HomePageState *home);

} // namespace mv
