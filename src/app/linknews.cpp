/*
 * Turns the link's retry and state signals into lines on err, dropping a retry whose reason
 * repeats the last one said.
 */
#include "linknews.h"

#include "commandio.h"
#include "livecontroller.h"

#include <memory>

void sayLinkNews(LiveController &live, bool announceConnections, std::FILE *err)
{
    // The last reason said, shared by the two connections and living as long as they do.
    auto lastRetry = std::make_shared<QString>();
    QObject::connect(&live, &LiveController::retrying, &live, [lastRetry, err](const QString &why) {
        // Only the text before "; retrying" is compared, so a changing tail makes no new line,
        // though the whole text is printed.
        const QString reason = why.section(QStringLiteral("; retrying"), 0, 0);
        if (reason != *lastRetry)
            printLine(err, why.toLocal8Bit());
        *lastRetry = reason;
    });
    QObject::connect(&live, &LiveController::stateChanged, &live,
                     [&live, lastRetry, announceConnections, err] {
                         if (live.isConnected() && announceConnections) {
                             printLine(err, "connected to " + live.target().text().toLocal8Bit());
                             // After a connection the same reason is news again.
                             lastRetry->clear();
                         }
                     });
}
