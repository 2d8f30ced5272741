#pragma once

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace corvanel::test {

// Collects mono 16-bit samples and measures them: the power at one frequency (Goertzel) and the
// overall level, over the latest window or any stretch of what was added.
class SoundMeter {
public:
    void add(const QByteArray& samples) { m_samples += samples; }
    void clear() { m_samples.clear(); }
    int sampleCount() const { return int(m_samples.size() / 2); }

    // Relative power (0..1) of the frequency in the latest `count` samples.
    double powerAt(double hz, int rate, int count) const { return powerIn(hz, rate, sampleCount() - count, count); }

    // The same of the `count` samples from the `first` one (0 the first ever added).
    double powerIn(double hz, int rate, int first, int count) const
    {
        first = std::max(0, first);
        const int n = std::min(count, sampleCount() - first);
        if (n <= 0) {
            return 0;
        }
        const auto* data = reinterpret_cast<const int16_t*>(m_samples.constData()) + first;
        const double w = 2 * std::numbers::pi * hz / rate;
        const double coefficient = 2 * std::cos(w);
        double s1 = 0;
        double s2 = 0;
        for (int i = 0; i < n; ++i) {
            const double s0 = data[i] / 32768.0 + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        return power / (double(n) * n / 4);
    }

    // Root mean square (0..1) of the latest `count` samples.
    double level(int count) const { return levelIn(sampleCount() - count, count); }

    // The same of the `count` samples from the `first` one.
    double levelIn(int first, int count) const
    {
        first = std::max(0, first);
        const int n = std::min(count, sampleCount() - first);
        if (n <= 0) {
            return 0;
        }
        const auto* data = reinterpret_cast<const int16_t*>(m_samples.constData()) + first;
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            sum += (data[i] / 32768.0) * (data[i] / 32768.0);
        }
        return std::sqrt(sum / n);
    }

private:
    QByteArray m_samples;
};

} // namespace corvanel::test
