#include "platform/window/WinDragSource.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>

#include <memory>
#include <optional>

#include "platform/clipboard/ClipDrag.h"
#include "platform/window/WinInternal.h"
#include "platform/window/WinMessages.h"

namespace velmor {
namespace {

// While the platform runs a drag, our queue is dispatched on this beat, a bounded batch
// at a time so that a flood of posts cannot hold the drag up.
constexpr int kPumpIntervalMs = 10;
constexpr int kPumpBatch = 100;

// UI thread only; the layer's stop clears it.
std::optional<std::vector<WinDragStep>>& PendingScript()
{
    static std::optional<std::vector<WinDragStep>> script;
    return script;
}

constexpr Qt::DropActions kActions = Qt::CopyAction | Qt::MoveAction;

// Plays scripted steps with the data over the layer's windows, as the platform's drag
// delivers them: enter and move over a window, leave it for the next, drop or cancel.
class CScriptedDrag {
public:
    explicit CScriptedDrag(QMimeData* data) : m_data(data) {}

    uint32_t Play(const std::vector<WinDragStep>& steps)
    {
        for (const WinDragStep& step : steps) {
            if (step.escape) break;
            const bool released = !(step.keyState & kKeyStateLButton);
            if (!released || step.window != m_over) MoveTo(step);
            if (released) return Drop(step);
        }
        Leave();
        return kDropEffectNone;
    }

private:
    void MoveTo(const WinDragStep& step)
    {
        const QPoint point(step.x, step.y);
        if (step.window != m_over) {
            Leave();
            QWidget* widget = WinImpl_Widget(step.window);
            if (!widget) return;
            QDragEnterEvent enter(point, kActions, m_data, WinImpl_QtButtons(step.keyState),
                                  WinImpl_QtModifiers(step.keyState));
            QCoreApplication::sendEvent(widget, &enter);
            if (!enter.isAccepted()) return;
            m_over = step.window;
        }
        // The target may have destroyed its window.
        if (QWidget* widget = WinImpl_Widget(m_over)) {
            QDragMoveEvent move(point, kActions, m_data, WinImpl_QtButtons(step.keyState),
                                WinImpl_QtModifiers(step.keyState));
            QCoreApplication::sendEvent(widget, &move);
        } else {
            m_over = 0;
        }
    }

    uint32_t Drop(const WinDragStep& step)
    {
        QWidget* widget = m_over == step.window ? WinImpl_Widget(m_over) : nullptr;
        m_over = 0;
        if (!widget) return kDropEffectNone;
        QDropEvent drop(QPointF(step.x, step.y), kActions, m_data, WinImpl_QtButtons(step.keyState),
                        WinImpl_QtModifiers(step.keyState));
        QCoreApplication::sendEvent(widget, &drop);
        return drop.isAccepted() ? WinImpl_DropEffect(drop.dropAction()) : kDropEffectNone;
    }

    void Leave()
    {
        QWidget* widget = WinImpl_Widget(m_over);
        m_over = 0;
        if (!widget) return;
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(widget, &leave);
    }

    QMimeData* m_data;
    WindowId m_over = 0;  // the window the drag has entered
};

uint32_t PlatformDrag(std::unique_ptr<QMimeData> data)
{
    QObject source;
    auto* drag = new QDrag(&source);  // the source deletes it
    drag->setMimeData(data.release());
    // The platform runs its own loop until the drop; the program's windows keep
    // receiving their messages meanwhile.
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, [] {
        PostedMessage message;
        for (int n = 0; n < kPumpBatch && WinMsg_Peek(message, true); ++n) WinMsg_Dispatch(message);
    });
    pump.start(kPumpIntervalMs);
    return WinImpl_DropEffect(drag->exec(kActions, Qt::CopyAction));
}

bool RunDrag(std::span<const ClipFormatData> formats, uint32_t& effect, void*)
{
    auto data = std::make_unique<QMimeData>();
    for (const ClipFormatData& format : formats)
        data->setData(QString::fromUtf8(format.mimeType.data(), qsizetype(format.mimeType.size())),
                      QByteArray(format.bytes.data(), qsizetype(format.bytes.size())));
    const bool scripted = PendingScript().has_value();
    std::vector<WinDragStep> steps;
    if (scripted) steps = std::move(*PendingScript());
    PendingScript().reset();
    if (scripted) {
        CScriptedDrag drag(data.get());
        effect = drag.Play(steps);
    } else {
        effect = PlatformDrag(std::move(data));
    }
    return true;
}

}  // namespace

void WinDrag_SetScript(std::vector<WinDragStep> steps) { PendingScript() = std::move(steps); }

void WinDrag_Connect(bool connect)
{
    ClipDrag_SetRunner(connect ? &RunDrag : nullptr, nullptr);
    if (!connect) PendingScript().reset();
}

}  // namespace velmor
