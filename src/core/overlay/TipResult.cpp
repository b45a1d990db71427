/*
 * Turns a model's free-form answer into a tip, renders the tip as labelled text, and decides
 * whether its suggested rewrite applies to a given document. parse() yields a decoded tip or
 * nothing, and the other two methods only read the tip. displayText() puts the values it shows
 * through a length cut and then a cleaning step, while sentenceFix() compares normalised copies
 * but hands back the trimmed originals.
 */
#include "overlay/TipResult.h"

#include "common/Characters.h"
#include "common/JsonReader.h"
#include "common/Text.h"
#include "overlay/PlainFeedback.h"

namespace {

// Values longer than the prompt asked for are cut, so one runaway field cannot fill the panel.
QString shortened(const QString& value, qsizetype limit) {
    if (common::characterCount(value) <= limit) return value;
    // The dots come on top of the limit: a 61-character section cut at 60 gives up to 63
    // characters.
    return common::trimmed(common::characterPrefix(value, limit)) + QStringLiteral("...");
}

QString shown(const QString& value, qsizetype limit, qsizetype cleanLimit) {
    return PlainFeedback::clean(shortened(value, limit), cleanLimit);
}

bool isPresent(const std::optional<QString>& value) {
    return value && !common::trimmed(*value).isEmpty();
}

QString normalizedSpacing(const QString& text) {
    return common::trimmed(common::whitespaceSeparatedWords(text).join(QLatin1Char(' ')));
}

// Case- and accent-blind form for matching the model's quote against recognised text.
QString foldedForSearch(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        // Decomposition has split "é" into "e" and a combining accent; dropping the accent makes
        // "Café" and "CAFE" both end as "cafe".
        if (c.category() == QChar::Mark_NonSpacing) continue;
        result.append(c);
    }
    return result.toCaseFolded();
}

}  // namespace

std::optional<TipResult> TipResult::parse(const QString& answer) {
    // Prose or a code fence around the object is cut away here. A "}" that comes before the first
    // "{" leaves no span, so the answer is refused.
    const qsizetype open = answer.indexOf(QLatin1Char('{'));
    const qsizetype close = answer.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < 0 || close <= open) return std::nullopt;
    try {
        const common::JsonReader json =
            common::JsonReader::fromDocument(answer.mid(open, close - open + 1).toUtf8());
        TipResult tip;
        tip.subject = json.optString(QStringLiteral("subject"));
        tip.confidence = json.optString(QStringLiteral("confidence"));
        tip.problem = json.string(QStringLiteral("problem"));
        tip.section = json.string(QStringLiteral("section"));
        tip.fix = json.string(QStringLiteral("fix"));
        tip.whyItMatters = json.optString(QStringLiteral("whyItMatters"));
        tip.doneWhen = json.optString(QStringLiteral("doneWhen"));
        tip.quote = json.optString(QStringLiteral("quote"));
        tip.revision = json.optString(QStringLiteral("revision"));
        return tip;
    } catch (const std::exception&) {
        // Whatever the reader throws ends here, so a caller gets no half-filled tip.
        return std::nullopt;
    }
}

QString TipResult::displayText() const {
    QString text = QStringLiteral("Section: ") + shown(section, 60, 120);
    text += QStringLiteral("\n\nProblem: ") + shown(problem, 240, 2400);
    if (isPresent(whyItMatters))
        text += QStringLiteral("\n\nWhy it matters: ") + shown(*whyItMatters, 180, 2400);
    text += QStringLiteral("\n\nDo this: ") + shown(fix, 240, 2400);
    if (isPresent(doneWhen)) text += QStringLiteral("\n\nDone when: ") + shown(*doneWhen, 180, 2400);
    return text;
}

std::optional<TipResult::SentenceFix> TipResult::sentenceFix(const QString& documentText) const {
    if (!quote || !revision) return std::nullopt;
    const QString trimmedQuote = common::trimmed(*quote);
    const QString trimmedRevision = common::trimmed(*revision);
    if (trimmedQuote.isEmpty() || trimmedRevision.isEmpty()) return std::nullopt;
    const QString normalQuote = normalizedSpacing(trimmedQuote);
    // Case still counts in this comparison: a revision that only corrects capitals is a change,
    // one that only joins lines is not.
    if (normalQuote == normalizedSpacing(trimmedRevision)) return std::nullopt;
    // Both sides get the same spacing and folding, so a quote that wraps over two lines in the
    // document still matches.
    if (!foldedForSearch(normalizedSpacing(documentText)).contains(foldedForSearch(normalQuote)))
        return std::nullopt;
    return SentenceFix{trimmedQuote, trimmedRevision};
}
