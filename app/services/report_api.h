#pragma once
// Sends the report of one group message to the own report service.

#include "core/session.h"
#include "core/text_message.h"

#include <QCoroTask>
#include <QString>

namespace mv {

class ReportApi {
public:
    ReportApi() = delete;

    // Completes when the service accepts the report; raises ChatApiException otherwise.
    static QCoro::Task<void> groupMessage(Session session, QString groupID, TextMessage message, QString reason);
};

} // namespace mv
