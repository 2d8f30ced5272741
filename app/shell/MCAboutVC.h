#pragma once

#include "corvanel_app_export.h"
#include "shell/MCPopupWindowHelper.h"

#include <QList>
#include <QVariant>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The About popup: the program's version and the service agreement.
class CORVANEL_APP_EXPORT MCAboutVC : public MCLogoutAutoCloseViewController {
    Q_OBJECT
public:
    explicit MCAboutVC(QWidget* parent = nullptr);
    static MCAboutVC* showInParent(QWidget* parentWindow);

    // "Corvanel3 <short version>(<build>)".
    static QString versionText();
    // Opens the agreement in the embedded browser and closes the popup.
    void clickAtLicense();

    QLabel* labVersion() const { return m_labVersion; }
    QPushButton* btnLicense() const { return m_btnLicense; }

private:
    QLabel* m_labVersion = nullptr;
    QPushButton* m_btnLicense = nullptr;
};

// The feedback popup: a feedback type from the server's list and a text of at most 500
// characters, sent to the server. Input errors show in the popup's error line, server errors
// in the HUD; after a failed send the user may send again.
class CORVANEL_APP_EXPORT MCFeedbackVC : public MCLogoutAutoCloseViewController {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 500;

    explicit MCFeedbackVC(QWidget* parent = nullptr);
    static MCFeedbackVC* showInParent(QWidget* parentWindow);

    // The send button's action.
    void clickAtChangePwd();
    void saveChange();

    // The fields sent for a text and type (version, terminal and system filled in).
    static QVariantMap feedbackParameters(const QString& content, const QVariant& typeId);

    QPushButton* btnOk() const { return m_btnOk; }
    QPlainTextEdit* txtView() const { return m_txtView; }
    QComboBox* feedbackType() const { return m_feedbackType; }
    QLabel* labError() const { return m_labError; }
    const QVariantList& feedbackIds() const { return m_feedbackIds; }

Q_SIGNALS:
    void typesLoaded(bool success);
    void sendFinished(bool success);

private:
    void _loadTypes();
    void _showError(const QString& text);

    QPushButton* m_btnOk = nullptr;
    QWidget* m_viewText1 = nullptr;
    QPlainTextEdit* m_txtView = nullptr;
    QComboBox* m_feedbackType = nullptr;
    QLabel* m_labError = nullptr;
    QVariantList m_feedbackIds;
};
