// CCtl: what every native child control of the window layer shares (font, text, keys
// replayed into its widget, focus notifications), for the controls' own files. Qt inside.
#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "platform/draw/DrawQt.h"
#include "platform/input/KeyState.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinInternal.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"

namespace velmor {

// A NUL-terminated UTF-16 text of a message, empty for null.
QString WinCtl_FromUtf16(intptr_t text);
// Copies into a buffer of size units with its terminator; the units copied.
intptr_t WinCtl_CopyOut(const QString& text, uintptr_t size, intptr_t buffer);
// The control or its parent is disabled (or gone): input is kept from it.
bool WinCtl_ParentDisabled(WindowId window);
// Dispatched key events on their way to a control's widget (the filter lets them pass).
int& WinCtl_Replaying();

// What every control shares: font, text, keys, focus notifications.
class CCtl : public WinControl {
public:
    explicit CCtl(QWidget* widget) : m_widget(widget) {}
    void Bind(WindowId id) { m_id = id; }
    // The text the control is made with, which reports no change.
    void InitText(const QString& text)
    {
        m_initial = true;
        SetText(text);
        m_initial = false;
    }

    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        switch (message) {
        case kMsgSetFont:
            m_font = reinterpret_cast<const DrawFont*>(wParam);
            m_widget->setFont(DrawFont_ToQt(m_font));
            OnFontChanged();
            return 0;
        case kMsgGetFont: return reinterpret_cast<intptr_t>(m_font);
        case kMsgSetText: return SetText(WinCtl_FromUtf16(lParam)) ? 1 : 0;
        case kMsgGetText: return WinCtl_CopyOut(Text(), wParam, lParam);
        case kMsgGetTextLength: return Text().size();
        case kMsgKeyDown:
        case kMsgSysKeyDown:
        case kMsgKeyUp:
        case kMsgSysKeyUp: ReplayKey(message, wParam, lParam); return 0;
        case kMsgChar: ReplayChar(char16_t(wParam)); return 0;
        case kMsgSetFocus: OnFocus(true); return 0;
        case kMsgKillFocus: OnFocus(false); return 0;
        default: return Message(window, message, wParam, lParam);
        }
    }

protected:
    virtual QString Text() const { return m_text; }
    virtual bool SetText(const QString& text)
    {
        m_text = text;
        return true;
    }
    virtual void OnFocus(bool /*in*/) {}
    // The widget has the font the program set.
    virtual void OnFontChanged() {}
    // A typed character the control refuses (a text at its limit).
    virtual bool RefuseChar() const { return false; }
    virtual intptr_t Message(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
    {
        return Win_DefWindowProc(window, message, wParam, lParam);
    }

    void Notify(uint32_t code)
    {
        WindowId parent = Win_GetParent(m_id);
        if (parent) Win_SendMessage(parent, kMsgCommand, (uintptr_t(code) << 16) | (uint32_t(ControlId()) & 0xFFFF), intptr_t(m_id));
    }
    int32_t ControlId() const { return Win_GetDlgCtrlId(m_id); }
    uint32_t Style() const { return Win_GetStyle(m_id); }

    void Send(QEvent& event)
    {
        ++WinCtl_Replaying();
        QCoreApplication::sendEvent(m_widget, &event);
        --WinCtl_Replaying();
    }

    WindowId m_id = 0;
    QWidget* m_widget;
    const DrawFont* m_font = nullptr;
    QString m_text;
    int m_setting = 0;  // the program changes the widget: no notification
    bool m_initial = false;

private:
    void ReplayKey(uint32_t message, uintptr_t vk, intptr_t lParam)
    {
        int qtKey = 0;
        bool keypad = false;
        if (!WinKey_ToQt(uint32_t(vk), qtKey, keypad)) return;
        Qt::KeyboardModifiers modifiers;
        if (KeyState_IsDown(kVkShift)) modifiers |= Qt::ShiftModifier;
        if (KeyState_IsDown(kVkControl)) modifiers |= Qt::ControlModifier;
        if (lParam & kKeyContextAlt) modifiers |= Qt::AltModifier;
        if (keypad) modifiers |= Qt::KeypadModifier;
        bool down = message == kMsgKeyDown || message == kMsgSysKeyDown;
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, modifiers, QString(),
                        down && (lParam & kKeyPreviousDown));
        Send(event);
    }
    // Characters come one UTF-16 unit a message: a surrogate pair is typed whole.
    void ReplayChar(char16_t c)
    {
        if (QChar::isHighSurrogate(c)) {
            m_high = c;
            return;
        }
        QString text;
        if (QChar::isLowSurrogate(c)) {
            if (!m_high) return;
            text = QString(QChar(m_high)) + QChar(c);
        } else {
            if (c < 0x20 || c == 0x7F) return;  // the key itself did what it does
            text = QString(QChar(c));
        }
        m_high = 0;
        if (RefuseChar()) return;
        QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        Send(event);
    }

    char16_t m_high = 0;
};

// The rich edit window ("RichEdit20W") in the parent widget, with its widget.
std::unique_ptr<CCtl> WinRichEdit_Create(QWidget* parent, uint32_t style, QWidget*& widget);

}  // namespace velmor
