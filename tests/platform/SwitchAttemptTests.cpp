// The rules of what a switch attempt hears, whatever order and number of
// reports the steps of a switch give it.
#include "platform/SwitchAttempt.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vexlin::platform;

namespace {

// The four reports a switch can give, fed to the attempt in the order each row lists them.
enum class Step { requested, requestFailed, settled, settleFailed };

std::exception_ptr failure(const char* what)
{
    return std::make_exception_ptr(std::runtime_error(what));
}

// Renders a report as ok or as its exception's message, so heard lines read like requested ok;
// only std::exception types are caught here.
QString text(const std::exception_ptr& error)
{
    if (!error) {
        return QStringLiteral("ok");
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return QString::fromUtf8(caught.what());
    }
}

} // namespace

TEST(SwitchAttempt, HearsOneRequestAndOneOutcome)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // "requested <what>", "settled <what>"
        QStringList heard;
    };
    // Only the first request is heard. An outcome is heard only after a successful request, and
    // only once. A failed first request ends the attempt, while a failure reported as a request
    // after a success becomes the settled outcome; a second successful request is ignored.
    const Case cases[] = {
        {"request, then its outcome", {Step::requested, Step::settled}, {"requested ok", "settled ok"}},
        {"a second request and outcome are not heard",
            {Step::requested, Step::requested, Step::settled, Step::settleFailed}, {"requested ok", "settled ok"}},
        {"an outcome before the request is not heard", {Step::settled, Step::requested}, {"requested ok"}},
        {"a failed request is the outcome", {Step::requestFailed, Step::settled, Step::requested},
            {"requested request failed"}},
        {"an open again that fails after the request is the outcome",
            {Step::requested, Step::requestFailed, Step::settled}, {"requested ok", "settled request failed"}},
        {"an open again that works changes nothing", {Step::requested, Step::requested, Step::settleFailed},
            {"requested ok", "settled settle failed"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QStringList heard;
        const auto attempt = SwitchAttempt::reporting(
            [&heard](std::exception_ptr error) { heard.append(QStringLiteral("requested ") + text(error)); },
            [&heard](std::exception_ptr error) { heard.append(QStringLiteral("settled ") + text(error)); });
        for (const Step step : row.steps) {
            switch (step) {
            case Step::requested:
                // A null exception pointer stands for success.
                attempt->requested(nullptr);
                break;
            case Step::requestFailed:
                attempt->requested(failure("request failed"));
                break;
            case Step::settled:
                attempt->settled(nullptr);
                break;
            case Step::settleFailed:
                attempt->settled(failure("settle failed"));
                break;
            }
        }
        EXPECT_EQ(heard, row.heard);
    }
}
