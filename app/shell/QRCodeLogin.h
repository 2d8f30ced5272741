#pragma once

#include "corvanel_app_export.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QTimer;

// Draws QR codes (libqrencode): black modules on white, each module a whole number of pixels.
class CORVANEL_APP_EXPORT MCQRCodeUtil {
public:
    MCQRCodeUtil() = delete;
    // The largest crisp image of the code that fits `width` pixels (grey, no alpha); a null
    // image when the text cannot be encoded.
    static QImage generateWithDefaultQRCodeData(const QString& text, double width);
};

// The QR-code panel of the login screens. Each code names this device, a fresh random nonce
// and the server; it is registered with the server and expires after kLifetimeMs (a visible
// panel then draws a new one). A "notifyDeviceMsgPermission" starts the login only for the
// code now on show.
class CORVANEL_APP_EXPORT MCLoginByQRCodeVC : public QWidget {
    Q_OBJECT
public:
    explicit MCLoginByQRCodeVC(QWidget* parent = nullptr);
    ~MCLoginByQRCodeVC() override;

    void _createQRCode();
    void clickAtUpdateQRCode();
    void notifyDeviceMsgPermission(const QVariantMap& message);

    // The text in the code now on show, and its session id ("uuid"); empty once expired.
    QString qrCodeContent() const { return m_content; }
    QString pendingSessionId() const { return m_pendingUuid; }
    QLabel* imgQRCode() const { return m_imgQRCode; }
    // Shown while the code on show could not be registered with the server.
    QLabel* labUnreachable() const { return m_labUnreachable; }
    // Shown instead of a code while a guest's session (a meeting joined by its link) holds the
    // window: no code can log in then, so none is drawn or registered.
    QLabel* labGuestSession() const { return m_labGuestSession; }

    // "corvanel://login?uuid=%1&clientType=mac&Domain=%2"
    static QString contentFor(const QString& uuid, const QString& serverURL);
    static constexpr int kLifetimeMs = 120'000;
    static constexpr int kImageSide = 180;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void expire();
    void pauseForGuestSession();

    QLabel* m_imgQRCode = nullptr;
    QLabel* m_labUnreachable = nullptr;
    QLabel* m_labGuestSession = nullptr;
    QTimer* m_expiry = nullptr;
    QString m_content;
    QString m_pendingUuid;
    QDateTime m_expiresAt;
    bool m_loginInFlight = false;
};
