#pragma once

#include <CLNMessage/MCConversation.h>

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class MCDialogListVC;
class QSplitter;

// The messages tab: the conversation list on the left (200 to 300 px wide) and, on the right,
// the chat frame of the conversation being read. It shows what the list selects, empties the
// right side when the list clears its selection, and opens the enterprise notice first. It
// also answers clicks on the desktop notices of new messages. GUI thread only.
class MCMsgHomeVC : public QWidget {
    Q_OBJECT
public:
    // Builds the chat frame of a conversation inside the right pane.
    using ChatFrameFactory = std::function<QWidget*(const MCConversationPtr& conversation, QWidget* parent)>;

    explicit MCMsgHomeVC(QWidget* parent = nullptr);
    ~MCMsgHomeVC() override;

    // Until a factory is set, the right side stays empty.
    static void setChatFrameFactory(ChatFrameFactory factory);
    // The conversation shown on the right; empty when none.
    static QString currentDisplayConversationId();

    MCDialogListVC* listVC() const { return m_list; }
    QWidget* detailPane() const { return m_detail; }
    // The chat frame shown, or nullptr.
    QWidget* chatFrame() const { return m_frame; }

    // Shows the conversation on the right, replacing the frame shown before.
    void showConversation(const MCConversationPtr& conversation);

    // A click on a desktop notice: the main window comes back, and while someone is logged in
    // the notice's conversation is selected (again a second later, for a list not yet on
    // screen); then every notice still shown is withdrawn.
    static void didActivateNotification(const QVariantMap& userInfo);
    static constexpr int kReselectDelayMs = 1000;

private:
    void clearSelection();
    void dropFrame();

    QSplitter* m_split;
    MCDialogListVC* m_list;
    QWidget* m_detail;
    QPointer<QWidget> m_frame;
};
