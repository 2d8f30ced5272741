#pragma once

#include <QHash>
#include <QStringList>
#include <QTextCursor>
#include <QTextEdit>

#include <CLNContact/EmployEntity.h>

// A text view that reports taking the keyboard focus ("notifyTextViewGetFocus").
class TextViewWithFocusEvent : public QTextEdit {
    Q_OBJECT
public:
    explicit TextViewWithFocusEvent(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// Copies faces as their codes and pastes plain text only, with face codes shown as our own
// face pictures. Nothing else that a clipboard may hold (rich text, pictures, files, remote
// images) gets in, and the view never loads a resource that is not one of our faces.
class TextViewWithEmojiCopyPaste : public TextViewWithFocusEvent {
    Q_OBJECT
public:
    explicit TextViewWithEmojiCopyPaste(QWidget* parent = nullptr);

protected:
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QVariant loadResource(int type, const QUrl& name) override;
};

// The message input: Escape and arrow-key reports, and the "@" mention matching of group
// chats (the suggestion list itself belongs to the input bar).
class MCChatTextView : public TextViewWithEmojiCopyPaste {
    Q_OBJECT
public:
    explicit MCChatTextView(QWidget* parent = nullptr);

    void setAllMembers(const QList<EmployEntityPtr>& members);
    QList<EmployEntityPtr> allMembers() const { return m_allMembers; }

    // The text typed after the last "@" before the caret; null when there is no "@", no
    // members, or the text holds a space or a line break.
    QString findSuggestionKeyword() const;
    // Members other than `selfId` whose name holds the keyword (any case), earliest match
    // first, then one "everyone" entry (id "ALL") when any matched.
    static QList<EmployEntityPtr> searchMatchedAtWithKeyword(
        const QList<EmployEntityPtr>& members, const QString& keyword, const QString& selfId);
    // Replaces the keyword after the "@" by the member's name and a space.
    void atEmploy(const EmployEntityPtr& employ);

signals:
    // The mention list to show at the caret (empty: close it).
    void suggestionsChanged(const QList<EmployEntityPtr>& suggestions);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Beyond text: a picture (kept as a file in our cache) and local files and pictures, laid
    // into the text as attachments that go as their own messages.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void insertPasted(const QMimeData* source);
    // A pasted picture is written to a file of ours on a picture worker, then laid in where it
    // was pasted.
    void pastePicture(const QMimeData* source);
    void pastedPictureWritten(int id, const QString& path);
    int atPosition() const;
    // Backspace or Delete next to a name's invisible mark takes the visible character beyond
    // it instead; answers whether it did.
    bool deleteAcrossMark(bool backwards);
    // Whether what keeps the names whole may have to mend the text after an edit at the caret
    // that adds `typed`: the paragraphs it can touch hold, or get, a name or an "@".
    bool mayMend(const QString& typed) const;
    void keepNamesWhole();
    QList<EmployEntityPtr> m_allMembers;
    QStringList m_mentionNames; // the names an "@" typed without picking may hold
    int m_changedAt = -1;
    // Where each picture still being written goes: kept before what is typed there meanwhile.
    QHash<int, QTextCursor> m_pastes;
    int m_lastPaste = 0;
    bool m_keeping = false;
    // The steps there were to undo when the last change was done with, and whether an edit
    // added one since (an undo or redo moves along the stack and adds none).
    int m_undoSteps = 0;
    bool m_stepAdded = false;
};
