/*
 * Builds the part of a chat where the user writes: a row of tool buttons, the text editor and the
 * send button. Typed text is copied without its mention marks, checked against the send rules and
 * handed to the dialog's sender, while files picked in a panel go to that sender directly. The
 * button row follows the conversation type and is rebuilt when whisper mode starts, which is
 * announced from here, or ends, which arrives as a notification. Unsent text moves into a draft
 * when the bar is hidden and back into the editor when it is shown.
 */
#include "chat/MCChatInputVC.h"

#include "chat/CLNMessageForwardHelper.h"
#include "chat/MCChatDialogSender.h"
#include "chat/MCChatDialogVC.h"
#include "chat/MCChatRow.h"
#include "chat/MCChatSendRules.h"
#include "chat/MCChatTextView.h"
#include "chat/MCPickFaceVC.h"
#include "chat/SuggestionsWindowController.h"
#include "shell/AppNotifications.h"
#include "shell/OpenDialog.h"
#include "shell/ShellHooks.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageSocketMgr.h>
#include <CLNMessage/ChatGroupEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCMessageConfig.h>
#include <CLNMessage/MCNotifications.h>
#include <CLNMessage/RichTextUtil.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace {

// Shared by every input bar in the process; while it is empty, linkConnected() asks the socket
// manager instead.
std::function<bool()> g_linkCheck;

// Wall-clock time in seconds. The conversion to double comes before the division, so 1500 ms gives
// 1.5 and the one-second click limits below can compare fractions.
double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Takes no focus, so that a click on a tool leaves the caret and the keyboard in the editor. The
// tip matters beyond display: toolButton() finds a button by it.
QPushButton* makeToolButton(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setToolTip(tip);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{color:#4A5568;padding:2px 6px;border:none;}"
                                         "QPushButton:hover{color:#1A85FF;}QPushButton:disabled{color:#B8BEC8;}"));
    return button;
}

} // namespace

// `conversation` must not be null, since it is dereferenced here without a test. The order of
// construction counts: loadMembers() needs the editor, and buildButtonRow() needs the button
// layout and shows or hides the history button, so all of them exist before the type is looked at.
MCChatInputVC::MCChatInputVC(const MCConversationPtr& conversation, MCChatDialogVC* dialog, QWidget* parent)
    : QWidget(parent)
    , m_conversation(conversation)
    , m_dialogVC(dialog)
{
    setObjectName(QStringLiteral("chatInputBar"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xFB, 0xFB, 0xFB));
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 10, 8);
    layout->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    m_viewButton = new QWidget(this);
    m_buttonLayout = new QHBoxLayout(m_viewButton);
    m_buttonLayout->setContentsMargins(0, 0, 0, 0);
    m_buttonLayout->setSpacing(4);
    m_btnMessageRecord = makeToolButton(tr("历史消息"), tr("历史消息"), this);
    m_btnMessageRecord->setStyleSheet(QStringLiteral("QPushButton{color:#999999;border:none;padding:2px 6px;}"
                                                     "QPushButton:hover{color:#1A85FF;}"));
    connect(m_btnMessageRecord, &QPushButton::clicked, this, &MCChatInputVC::clickAtViewHistory);
    top->addWidget(m_viewButton);
    top->addStretch();
    top->addWidget(m_btnMessageRecord);
    layout->addLayout(top);

    m_txtView = new MCChatTextView(this);
    m_txtView->setFrameShape(QFrame::NoFrame);
    m_txtView->setFont(MCMessageConfig::getChatFont());
    m_txtView->document()->setDocumentMargin(4);
    // The filter sees a key before the editor does, which is what lets Enter send instead of
    // starting a new line.
    m_txtView->installEventFilter(this);
    m_txtView->setPlaceholderText(tr("按 Enter 发送，Ctrl+Enter 换行"));
    layout->addWidget(m_txtView, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    m_btnSend = new QPushButton(tr("发送"), this);
    m_btnSend->setFocusPolicy(Qt::NoFocus);
    m_btnSend->setMinimumWidth(72);
    m_btnSend->setStyleSheet(QStringLiteral("QPushButton{background:#1A85FF;color:white;border:none;border-radius:3px;"
                                            "padding:4px 14px;}QPushButton:hover{background:#3C97FF;}"));
    // A click sends even while the suggestion list is open; a plain Enter at that moment picks a
    // name instead.
    connect(m_btnSend, &QPushButton::clicked, this, [this] { sendCurrentText(); });
    bottom->addWidget(m_btnSend);
    layout->addLayout(bottom);

    m_suggestions = new SuggestionsWindowController(this);
    m_suggestions->hide();
    connect(m_suggestions, &SuggestionsWindowController::picked, m_txtView, &MCChatTextView::atEmploy);
    connect(m_txtView, &MCChatTextView::suggestionsChanged, this, &MCChatInputVC::showSuggestions);

    observe();
    const qint64 type = m_conversation->type();
    if (type == MCChatType::Group) {
        loadMembers();
        buildButtonRow(Row::Group);
    } else if (type == MCChatType::Private) {
        // A private chat already in whisper mode gets this row first and has it replaced at once
        // by the whisper row, which also hides the history button.
        buildButtonRow(Row::Private, m_conversation->secretUnreadCount() > 0);
        if (m_conversation->isSecret()) {
            buildButtonRow(Row::Whisper);
        }
    } else {
        buildButtonRow(Row::None);
    }
}

MCChatInputVC::~MCChatInputVC()
{
    // The face picker is created without a parent, so it would outlive the bar; closing it also
    // deletes it, through WA_DeleteOnClose.
    if (m_popupFaceVC) {
        m_popupFaceVC->close();
    }
    corvanel::logInfo(QStringLiteral("MCChatInputVC [dealloc]"));
}

// Replaces the connection test for all input bars at once; passing an empty function brings the
// socket manager's answer back.
void MCChatInputVC::setLinkConnectedCheck(std::function<bool()> check)
{
    g_linkCheck = std::move(check);
}

bool MCChatInputVC::linkConnected()
{
    return g_linkCheck ? g_linkCheck() : CLNMessageSocketMgr::sharedInstance().isMINAConnected();
}

void MCChatInputVC::observe()
{
    auto& center = corvanel::NotificationCenter::defaultCenter();
    using N = corvanel::Notification;
    // The members to pick from are the directory's records: a group opened before the directory
    // knew them, or while it renames one, picks from the names it has now.
    if (m_conversation->type() == MCChatType::Group) {
        center.observe(kNotifyContactUpdated, this, [this](const N&) { loadMembers(); });
    }
    // The notification does not say which chat asked for the face, so each bar tells by its own
    // picker: one that has none open ignores it.
    center.observe(kNotifyPickFaceCloseWithFace, this, [this](const N& n) {
        if (!m_popupFaceVC) {
            return;
        }
        m_popupFaceVC->close();
        m_popupFaceVC = nullptr;
        QTextCursor cursor = m_txtView->textCursor();
        // One undo step, with whatever the names need mended after it.
        cursor.beginEditBlock();
        RichTextUtil::insertFace(
            n.userInfo.value(kNotifyKeyImage).value<QImage>(), n.userInfo.value(kNotifyKeyAlt).toString(), cursor);
        cursor.endEditBlock();
        m_txtView->setTextCursor(cursor);
        m_txtView->setFocus();
    });
    center.observe(kNotifyScreenSnapFinishedAndWrite2Pasteboard, this, [this](const N&) {
        QWidget* top = window();
        // A chat the user cannot see (its window is in the tray) is not where a capture taken
        // from another program goes: the picture stays on the clipboard for wherever it is pasted.
        if (!top || !top->isVisible() || !isVisible()) {
            return;
        }
        // A minimized window still counts as visible in Qt, so it passes the test above, receives
        // the picture and is then restored.
        pasteFromClipboard();
        if (top->isMinimized()) {
            top->showNormal();
        }
        top->activateWindow();
        // The capture window had the keyboard: the user goes on typing beside the picture.
        m_txtView->setFocus(Qt::OtherFocusReason);
    });
    // Every open chat hears this; the id picks out the one whose whisper mode ended. The private
    // row comes back without the unread dot and shows the history button again.
    center.observe(kNotifyTurnOffSecretMode, this, [this](const N& n) {
        if (n.userInfo.value(kNotifyKeyConversationId).toString() == m_conversation->conversationId()) {
            buildButtonRow(Row::Private);
        }
    });
    center.observe(kNotifyConversationUpdatedPrefix + m_conversation->conversationId(), this, [this](const N&) {
        // Null in group chats and in the whisper row, where there is no button to mark.
        if (m_btnSecret) {
            // The unread count is read from the store, not from the conversation object held here.
            // A conversation the store does not find shows no dot.
            const MCConversationPtr stored = MCChatBiz::findConversationById(m_conversation->conversationId());
            const bool remind = stored && stored->secretUnreadCount() != 0;
            m_btnSecret->setText(remind ? tr("悄悄话•") : tr("悄悄话"));
        }
    });
}

// Gives the editor the members that can be mentioned. The local record is used only when it is
// complete: with a member count of 5 but 3 members held, the group is asked for through
// findGroupById(), and the editor keeps its earlier list until the answer comes. A failed answer
// changes nothing.
void MCChatInputVC::loadMembers()
{
    const qint32 groupId = m_conversation->toId().toInt();
    const ChatGroupEntityPtr group = MCGroupBiz::findGroupFromDBWithGroupId(groupId);
    if (group && group->memberCount() == group->members().size()) {
        m_txtView->setAllMembers(group->members());
        return;
    }
    // The answer may come after the bar has been destroyed; the guarded pointer is then null and
    // the answer is dropped.
    QPointer<MCChatInputVC> self(this);
    MCGroupBiz::findGroupById(groupId, [self](bool success, const QString&, const ChatGroupEntityPtr& found) {
        if (self && success && found) {
            self->m_txtView->setAllMembers(found->members());
        }
    });
}

// Replaces all the tool buttons with those of `row`; `remind` puts the unread dot on the whisper
// button and has no effect in a row without one. The history button is touched only by the private
// and whisper rows.
void MCChatInputVC::buildButtonRow(Row row, bool remind)
{
    // Empties the layout from its end. On the first call the index is -1, takeAt() returns null
    // and the loop does not run.
    while (QLayoutItem* item = m_buttonLayout->takeAt(m_buttonLayout->count() - 1)) {
        if (QWidget* widget = item->widget()) {
            // Deletion has to wait for the event loop: the rebuild can run inside the click of one
            // of these very buttons, whose handler still uses it afterwards. Hiding takes it off
            // the screen meanwhile.
            widget->deleteLater();
            widget->hide();
        }
        delete item;
        if (m_buttonLayout->count() == 0) {
            break;
        }
    }
    // The old whisper button is on its way out, and the update handler in observe() would
    // otherwise write to it.
    m_btnSecret = nullptr;
    struct Tool {
        const char* text;
        const char* tip;
        void (MCChatInputVC::*action)();
    };
    // QT_TR_NOOP only marks the strings for translation; tr() is applied when the buttons are made
    // below.
    const Tool attachment { QT_TR_NOOP("附件"), QT_TR_NOOP("附件"), &MCChatInputVC::clickAtInsertAttachment };
    const Tool face { QT_TR_NOOP("表情"), QT_TR_NOOP("表情"), &MCChatInputVC::clickAtInsertFace };
    const Tool photo { QT_TR_NOOP("图片"), QT_TR_NOOP("图片"), &MCChatInputVC::clickAtInsertPhoto };
    const Tool snap { QT_TR_NOOP("截图"), QT_TR_NOOP("屏幕截图"), &MCChatInputVC::clickAtScreenSnap };
    const Tool vote { QT_TR_NOOP("投票"), QT_TR_NOOP("投票"), &MCChatInputVC::clickAtVote };
    const Tool secret { QT_TR_NOOP("悄悄话"), QT_TR_NOOP("悄悄话"), &MCChatInputVC::clickAtTurnOnSecretMode };
    QList<Tool> tools;
    switch (row) {
    case Row::Group:
        tools = { attachment, face, photo, snap, vote };
        break;
    case Row::Private:
        tools = { attachment, face, photo, snap, secret };
        m_btnMessageRecord->show();
        break;
    case Row::Whisper:
        tools = { face, photo };
        m_btnMessageRecord->hide();
        break;
    case Row::None:
        break;
    }
    for (const Tool& tool : tools) {
        QPushButton* button = makeToolButton(tr(tool.text), tr(tool.tip), m_viewButton);
        const auto action = tool.action;
        connect(button, &QPushButton::clicked, this, [this, action, button] {
            (this->*action)();
            // The panel or dialog it opened takes the mouse without a leave event: the button
            // would stay drawn as hovered.
            button->setAttribute(Qt::WA_UnderMouse, false);
            button->update();
        });
        m_buttonLayout->addWidget(button);
        // The tool is recognized by its action, so neither its place in the row nor its translated
        // text matters.
        if (tool.action == &MCChatInputVC::clickAtTurnOnSecretMode) {
            m_btnSecret = button;
            if (remind) {
                button->setText(tr("悄悄话•"));
            }
        }
        // Decided when the row is built: a capture hook installed later enables the button only at
        // the next rebuild.
        if (tool.action == &MCChatInputVC::clickAtScreenSnap && !ShellHooks::instance().startScreenSnap) {
            button->setEnabled(false);
        }
    }
}

QStringList MCChatInputVC::toolButtonTips() const
{
    QStringList tips;
    for (int i = 0; i < m_buttonLayout->count(); ++i) {
        if (auto* button = qobject_cast<QPushButton*>(m_buttonLayout->itemAt(i)->widget())) {
            tips.append(button->toolTip());
        }
    }
    return tips;
}

// Looks up a button of the current row by its translated tip, because the text can differ: the
// whisper button may carry a dot, and the capture button has a longer tip than text. Null when the
// row has no such tool.
QPushButton* MCChatInputVC::toolButton(const QString& tip) const
{
    for (int i = 0; i < m_buttonLayout->count(); ++i) {
        auto* button = qobject_cast<QPushButton*>(m_buttonLayout->itemAt(i)->widget());
        if (button && button->toolTip() == tip) {
            return button;
        }
    }
    return nullptr;
}

// ---- keys and sending --------------------------------------------------------------------------

bool MCChatInputVC::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_txtView || event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const bool popup = m_suggestions->isOpen();
    // With the suggestion list open the arrows move its selection and are consumed; otherwise they
    // fall through and move the caret.
    if (popup && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
        if (key->key() == Qt::Key_Up) {
            m_suggestions->moveUp();
        } else {
            m_suggestions->moveDown();
        }
        return true;
    }
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
        // Left to the editor, which handles the key as ordinary typing.
        return false;
    }
    corvanel::NotificationCenter::defaultCenter().post(kNotifyTextViewGetFocus);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    // Enter with any of these modifiers breaks the line, and does so even while suggestions are
    // open. The keypad's Enter counts as plain Enter.
    if (modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier)) {
        QTextCursor cursor = m_txtView->textCursor();
        cursor.insertText(QStringLiteral("\n"));
        m_txtView->setTextCursor(cursor);
        m_txtView->ensureCursorVisible();
        return true;
    }
    if (popup) {
        m_suggestions->fireAction();
        return true;
    }
    // The key is consumed whether or not the text was sent, so a refused message stays as typed,
    // with no line break added.
    sendCurrentText();
    return true;
}

// Returns true only when the text was passed on and the editor cleared; on a refusal the text
// stays for the user to correct.
bool MCChatInputVC::sendCurrentText()
{
    // The text as typed, without the marks that show mentioned names apart.
    const std::unique_ptr<QTextDocument> copy = MCChatMention::withoutMarks(*m_txtView->document());
    const QString refusal = MCChatSendRules::refusalForInput(*copy, linkConnected());
    // The refusal has three states: a null string stops silently, a string with text is shown as
    // an error, and an empty but non-null string means the text may go. Null must be tested first,
    // because isEmpty() is true for a null string as well.
    if (refusal.isNull()) {
        return false;
    }
    if (!refusal.isEmpty()) {
        UICommon::showError(tr(refusal.toUtf8().constData()));
        return false;
    }
    if (m_dialogVC && m_dialogVC->sender()) {
        // The mentions are read from the editor's own document, since the copy has lost the marks,
        // and so before the editor is cleared.
        m_dialogVC->sender()->sendTextMessage(*copy, MCChatMention::mentionsIn(*m_txtView->document()));
    }
    m_txtView->clear();
    // With the history gone, undo cannot bring the sent text back into the editor.
    m_txtView->document()->clearUndoRedoStacks();
    m_suggestions->cancelSuggestions();
    return true;
}

void MCChatInputVC::showSuggestions(const QList<EmployEntityPtr>& suggestions)
{
    // An empty list closes the window. Otherwise the names are set first and the window is then
    // placed at the caret: moved if already open, opened if not.
    if (suggestions.isEmpty()) {
        m_suggestions->cancelSuggestions();
        return;
    }
    m_suggestions->setSuggestions(suggestions);
    const QPoint caret = m_txtView->cursorRect().topLeft();
    if (m_suggestions->isOpen()) {
        m_suggestions->updateFrame(m_txtView, caret);
    } else {
        m_suggestions->beginForTextView(m_txtView, caret);
    }
}

// ---- drafts ------------------------------------------------------------------------------------

void MCChatInputVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_txtView->setFocus();
    takeBackDraft();
}

void MCChatInputVC::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_suggestions->cancelSuggestions();
    storeDraft();
}

// Moves the draft into the editor instead of copying it: once shown, it is removed from both the
// store and the conversation object, and storeDraft() writes it anew if it is still unsent when
// the bar is hidden.
void MCChatInputVC::takeBackDraft()
{
    const QString draft = m_conversation->draft();
    if (draft.isEmpty()) {
        return;
    }
    const std::unique_ptr<QTextDocument> text = RichTextUtil::text2attrText(draft);
    // Hiding the bar leaves the text in the editor, so without this the draft would be added to
    // its own copy.
    m_txtView->clear();
    QTextCursor cursor = m_txtView->textCursor();
    cursor.insertFragment(QTextDocumentFragment(text.get()));
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setFont(MCMessageConfig::getChatFont());
    // Merged, not set: only the font changes, and whatever else the formats of the inserted text
    // hold is kept.
    cursor.mergeCharFormat(format);
    // The names it mentions read whole again, as when they were picked (the draft keeps the text
    // alone, not whom it names).
    MCChatMention::isolateMentions(*m_txtView->document(),
        MCChatRow::mentionNamesOf(m_conversation->type(), CLNCommonConfig::currentUserId(), m_conversation->toId()));
    // Also drops the selection of the whole document made above; otherwise the first key typed
    // would replace the draft.
    cursor.movePosition(QTextCursor::End);
    m_txtView->setTextCursor(cursor);
    MCChatBiz::removeFromDraftWithConversationId(m_conversation->conversationId());
    m_conversation->setDraft(QString());
    corvanel::NotificationCenter::defaultCenter().post(kNotifyMessageUpdated);
    m_txtView->document()->clearUndoRedoStacks();
}

void MCChatInputVC::storeDraft()
{
    // Writes nothing for an empty editor or a read-only conversation. A draft shown earlier needs
    // no removal here, as takeBackDraft() took it out of the store.
    if (m_txtView->document()->isEmpty() || m_conversation->readOnly()) {
        return;
    }
    // Faces go as their codes; pictures and files laid into the text are not kept.
    QString draft = RichTextUtil::stringFromAttributedString(*MCChatMention::withoutMarks(*m_txtView->document()));
    // Qt keeps one such character in the text for each embedded object. An editor holding just a
    // picture is therefore left with an empty string and stores no draft. Trimming serves the test
    // alone; the draft keeps its spaces.
    draft.remove(QChar::ObjectReplacementCharacter);
    if (draft.trimmed().isEmpty()) {
        return;
    }
    MCChatBiz::addDraftWithContent(draft, m_conversation->conversationId());
    m_conversation->setDraft(draft);
    corvanel::NotificationCenter::defaultCenter().post(kNotifyDialogListDraftChanged);
}

// ---- tools -------------------------------------------------------------------------------------

void MCChatInputVC::openFiles(bool pictures)
{
    // One panel at a time, whichever kind it is: opening a second closes the first.
    if (m_photoPanel) {
        m_photoPanel->close();
    }
    auto* panel = OpenDialog::create(this, pictures ? tr("发送图片") : tr("发送文件"),
        pictures ? OpenDialog::Kind::Pictures : OpenDialog::Kind::Documents);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    if (pictures) {
        panel->setNameFilter(tr("图片 (*.png *.jpg *.jpeg)"));
    }
    // Runs only when the user accepts the panel, which may be long after it opened, so the dialog
    // and its sender are tested at that point. Each file becomes a message of its own, in the
    // order given, and the text in the editor is not touched.
    connect(panel, &QFileDialog::filesSelected, this, [this, pictures](const QStringList& files) {
        if (!m_dialogVC || !m_dialogVC->sender()) {
            return;
        }
        for (const QString& file : files) {
            if (pictures) {
                m_dialogVC->sender()->sendImageMessage(QUrl::fromLocalFile(file));
            } else {
                m_dialogVC->sender()->sendFileMessage(QUrl::fromLocalFile(file));
            }
        }
    });
    m_photoPanel = panel;
    // Returns at once; the choice arrives through the signal connected above.
    panel->open();
}

void MCChatInputVC::clickAtInsertAttachment()
{
    openFiles(false);
}

void MCChatInputVC::clickAtInsertPhoto()
{
    openFiles(true);
}

void MCChatInputVC::clickAtInsertFace()
{
    const double now = nowSeconds();
    // Every click is recorded, including ignored ones, so the pause is measured from the last
    // click and not from the last opening. With clicks at 10.0, 10.8 and 11.6 s the second and
    // third are both ignored, each being only 0.8 s after the one before.
    const double last = std::exchange(m_lastClickAtSendFace, now);
    if (now - last <= 1.0 || m_popupFaceVC) {
        return;
    }
    auto* picker = new MCPickFaceVC(nullptr);
    picker->setWindowFlags(Qt::Popup);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->resize(428, 440);
    QPushButton* anchor = toolButton(tr("表情"));
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, 0)) : mapToGlobal(QPoint(0, 0));
    // The picker's height is subtracted to stand it on the button's top edge: a button at y = 900
    // puts it at 460. This 440 must stay equal to the height given to resize().
    picker->move(at.x(), at.y() - 440);
    m_popupFaceVC = picker;
    picker->show();
}

void MCChatInputVC::clickAtScreenSnap()
{
    // Looked up at each click, and nothing happens when no hook is installed.
    if (const auto& snap = ShellHooks::instance().startScreenSnap) {
        snap();
    }
}

void MCChatInputVC::clickAtVote()
{
    if (m_conversation->type() != MCChatType::Group) {
        return;
    }
    const double now = nowSeconds();
    // The same one-second limit as for faces, with its own clock, so using one tool does not hold
    // up the other.
    const double last = std::exchange(m_lastClickAtVote, now);
    if (now - last <= 1.0) {
        return;
    }
    MCVoteBiz::showVoteWithGroupId(m_conversation->toId().toInt());
}

void MCChatInputVC::clickAtTurnOnSecretMode()
{
    // The row changes before anyone is told, and even for a conversation that has no id yet. The
    // notification needs an id, as its receivers could not tell which chat is meant. The way back
    // is the kNotifyTurnOffSecretMode handler in observe().
    buildButtonRow(Row::Whisper);
    if (!m_conversation->conversationId().isEmpty()) {
        corvanel::NotificationCenter::defaultCenter().post(
            kNotifyTurnOnSecretMode, { { kNotifyKeyConversationId, m_conversation->conversationId() } });
    }
}

void MCChatInputVC::clickAtViewHistory()
{
    if (m_conversation) {
        corvanel::NotificationCenter::defaultCenter().post(
            kNotifyHomeNeedShowHistoryMessage, { { kNotifyKeyConversation, QVariant::fromValue(m_conversation) } });
    }
}

void MCChatInputVC::pasteFromClipboard()
{
    m_txtView->paste();
}
