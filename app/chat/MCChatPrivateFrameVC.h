#pragma once

#include <CLNMessage/MCConversation.h>

#include <QPointer>
#include <QWidget>

class MCChatDialogVC;
class MCChatInputVC;
class MCChatTextView;
class QSplitter;

// The chat frame: the dialog above, the input pane below. A conversation that may not be
// written to (public and service accounts, "system", external apps, a group the server does
// not know) gets no input pane. While a side panel of the main window is open a mask lies over
// the frame. The frame never changes its conversation. GUI thread only.
class MCChatPrivateFrameVC : public QWidget {
    Q_OBJECT
public:
    // The input pane's height range.
    static constexpr int kInputMinHeight = 100;
    static constexpr int kInputMaxHeight = 160;

    MCChatPrivateFrameVC(const MCConversationPtr& conversation, QWidget* parent = nullptr);
    ~MCChatPrivateFrameVC() override;

    // The same as the constructor (the read-only kinds are marked either way).
    static MCChatPrivateFrameVC* buildWithConversation(const MCConversationPtr& conversation, QWidget* parent = nullptr);

    MCConversationPtr conversation() const { return m_conversation; }
    MCChatDialogVC* dialog() const { return m_dialog; }
    // The lower pane: the input bar.
    QWidget* inputPane() const { return m_inputPane; }
    MCChatInputVC* inputBar() const { return m_input; }
    MCChatTextView* textView() const { return m_textView; }
    bool inputCollapsed() const;
    QWidget* maskView() const { return m_mask; }

    void notifyConversationSetToReadOnlyMode();

private:
    void giveKeysToTheList();
    void uiDisable();
    void uiEnable();
    void checkGroup();

    MCConversationPtr m_conversation;
    QSplitter* m_splitter = nullptr;
    MCChatDialogVC* m_dialog = nullptr;
    QWidget* m_inputPane = nullptr;
    MCChatInputVC* m_input = nullptr;
    MCChatTextView* m_textView = nullptr;
    QPointer<QWidget> m_mask;
};
