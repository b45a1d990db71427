// The texts that LLMClient sends with each request. Their wording is the coaching quality
// of the overlay: change them only on purpose, and the tests with them.
#include "common/Text.h"
#include "overlay/LLMClient.h"

#include <QStringList>

namespace {

// The names come out in the order of allCases(), in the raw form that updateSubjectMismatch in the
// feedback engine later turns back into a subject.
QString buildSubjectList() {
    QStringList raws;
    for (const CoachingSubject subject : CoachingSubjects::allCases())
        raws.append(CoachingSubjects::rawValue(subject));
    return raws.join(QStringLiteral(", "));
}

// Its keys are TipResult's, in the same order, and its limits are the display cuts.
QString shapeLine() {
    // An array of pairs and not a map, because the order of the entries is the order of the keys
    // in the prompt.
    const std::pair<const char*, QString> entries[] = {
        {"subject",
         QStringLiteral("your best guess of the IB subject from this list: ") + LLMClient::subjectList()},
        {"confidence", QStringLiteral("low, medium, or high - how sure you are about that subject guess")},
        {"problem", QStringLiteral("one specific weakness in what they just wrote, under 240 characters")},
        {"section",
         QStringLiteral(
             "short name/quote identifying where in the text this problem is, under 60 characters")},
        {"whyItMatters", QStringLiteral("why this weakens the relevant IB criterion, under 180 characters")},
        {"fix", QStringLiteral("one concrete, actionable instruction to fix it, under 240 characters")},
        {"doneWhen",
         QStringLiteral("an observable check that shows the fix is complete, under 180 characters")},
        {"quote",
         QStringLiteral("the exact weak sentence copied verbatim from their text, under 200 characters, or "
                        "empty string if no single sentence shows the problem")},
        {"revision",
         QStringLiteral("a rewritten version of that same sentence that fixes the problem, under 200 "
                        "characters, or empty string if quote is empty")},
    };
    QStringList parts;
    for (const auto& [key, description] : entries) {
        // Each entry becomes a quoted key with its description as a placeholder in angle brackets,
        // so the line reads {"subject": "<your best guess...>", "confidence": "<low, medium...>",
        // ...}.
        parts.append(QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\": \"<") + description +
                     QStringLiteral(">\""));
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Three blocks parted by blank lines: the coach's role, the reply format with shapeLine() as its
// last line, then the rules. The demand for a bare object matters to the caller: the engine hands
// the whole reply to TipResult::parse, and when that gives nothing it shows just the start of the
// raw text.
QString buildSystemPrompt() {
    const QString role = QStringLiteral(
        "You are a concise writing coach helping an IB student improve their draft. The text is OCR of their "
        "document body. Ignore leftover UI chrome (tab titles, menus, Google Docs labels like Share or "
        "document "
        "outline). Coach only the student's writing. Detect the language of the student's document from the "
        "text "
        "and reply in that same language. Do not ask which language to use.");
    const QString format =
        QStringLiteral(
            "Reply with ONLY a single JSON object, no prose before or after it, no markdown "
            "fences, no reasoning shown, in exactly this shape:\n") +
        shapeLine();
    const QString rules = QStringLiteral(
        "Ground the problem and fix in the assessment conventions of the subject you detected (or the "
        "subject given "
        "below, if provided). Use simple words and short sentences. Give one clear action. Do not use em "
        "dashes, en "
        "dashes, asterisks, markdown, or vague advice such as \"add more detail\". Do not include any text "
        "outside "
        "the JSON object.");
    return role + QStringLiteral("\n\n") + format + QStringLiteral("\n\n") + rules;
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid and later calls cost nothing.
const QString& LLMClient::subjectList() {
    static const QString list = buildSubjectList();
    return list;
}

// Holds no subject or user instructions, which differ between clients; withPromptContext adds
// those to a base text.
const QString& LLMClient::systemPrompt() {
    static const QString prompt = buildSystemPrompt();
    return prompt;
}

// Puts the base first, then the subject's context, then the user's own words, parted by blank
// lines. A subject without context adds no block, so no gap is left in its place.
QString LLMClient::withPromptContext(const QString& basePrompt) const {
    QStringList blocks{basePrompt};
    if (const auto context = CoachingSubjects::promptContext(subject)) blocks.append(*context);
    // Trimmed before the test, so instructions made of blanks alone don't leave a heading with
    // nothing under it.
    const QString instructions = common::trimmed(customInstructions);
    if (!instructions.isEmpty())
        blocks.append(QStringLiteral("Additional instructions from the user:\n") + instructions);
    return blocks.join(QStringLiteral("\n\n"));
}

// Frames the recognised text, which goes in unchanged, with a lead-in before it and the subject
// line and a reminder of the JSON format after it.
QString LLMClient::tipUserMessage(const QString& documentText) const {
    QString subjectLine;
    // The general subject stands for no choice at all, so the model is told so and not given its
    // label.
    if (subject == CoachingSubject::general) {
        subjectLine = QStringLiteral("The student has not selected a subject - infer it from the text.");
    } else {
        // Names the subject both by label and by raw value, the form used in subjectList(). The
        // model is still asked for its own guess, since updateSubjectMismatch compares that guess
        // with the setting.
        subjectLine = QStringLiteral("The student selected ") + CoachingSubjects::label(subject) +
                      QStringLiteral(" (") + CoachingSubjects::rawValue(subject) +
                      QStringLiteral(
                          ") - infer the subject yourself from the text anyway so a mismatch can be caught.");
    }
    return QStringLiteral("Here is the student's newly written text (read from their screen):\n\n") +
           documentText + QStringLiteral("\n\n") + subjectLine +
           QStringLiteral("\n\nReply with only the JSON object described in your instructions.");
}

// Built anew on each call because the draft and the tip change between questions. Both follow the
// custom instructions under headings of their own; an empty one leaves its heading in place with
// nothing below it.
QString LLMClient::chatSystemPrompt(const QString& documentText, const QString& latestTip) const {
    const QString base = QStringLiteral(
        "You are a concise writing coach. Detect the language of the student's document from the OCR context "
        "and "
        "reply in that same language. Answer follow-up questions briefly and helpfully, staying focused on "
        "their "
        "writing. Use simple words. Do not use em dashes, en dashes, asterisks, or markdown.");
    return withPromptContext(base) + QStringLiteral("\n\nCurrent document OCR:\n") + documentText +
           QStringLiteral("\n\nLatest coaching tip:\n") + latestTip;
}
