/*
 * Supplies a daily puzzle in which excerpts of student work are matched to mark bands, and scores
 * the answers. Literal seeds in two languages are turned into rounds on first use, and the UTC day
 * number then picks one puzzle by wrapping around the list, so a given day and language lead to
 * the same puzzle everywhere. Each round scores by the distance between band positions, and both
 * the total and the shared text build on that score.
 */
#include "study/ZeveZeda.h"

#include "common/Clock.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>

namespace {

struct Seed {
    const char* subject;
    const char* criterion;
    // Has to equal one of the labels in bands() character for character, en dash included, because
    // scoring finds the band by comparing strings.
    const char* correctBand;
    const char* excerpt;
    const char* rationale;
};

// The labels are the same for both languages, so a stored answer still matches after a change of
// language; only the names are translated. The order from low to high matters too, since scoring
// treats adjacent entries as neighbours.
std::vector<ZeveZedaChoice> bands(const char* limited, const char* adequate, const char* good) {
    return {{QStringLiteral("1–2"), QString::fromUtf8(limited)},
            {QStringLiteral("3–4"), QString::fromUtf8(adequate)},
            {QStringLiteral("5–6"), QString::fromUtf8(good)}};
}

std::vector<std::vector<ZeveZedaRound>> puzzles(const std::vector<std::vector<Seed>>& seeds,
                                                const std::vector<ZeveZedaChoice>& choices) {
    std::vector<std::vector<ZeveZedaRound>> result;
    for (const auto& puzzle : seeds) {
        std::vector<ZeveZedaRound> rounds;
        for (const Seed& seed : puzzle) {
            // The order follows ZeveZedaRound, not Seed: the excerpt comes first here but fourth
            // in the seed. Nearly all of these are strings, so two swapped arguments would still
            // compile.
            rounds.push_back({QString::fromUtf8(seed.excerpt), QString::fromUtf8(seed.subject),
                              QString::fromUtf8(seed.criterion), choices, QString::fromUtf8(seed.correctBand),
                              QString::fromUtf8(seed.rationale)});
        }
        result.push_back(std::move(rounds));
    }
    return result;
}

const std::vector<std::vector<ZeveZedaRound>>& zeveZedaSeedsEN() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. Adjacent literals join with nothing between them, so a text split over lines
    // needs its space inside one of the pieces.
    static const auto seeds = puzzles(
        {{
             {"Biology", "Analysis", "1–2",
              "The student copied raw measurements into a neat table but never calculated uncertainties and "
              "processed the data no further than one mean. No graph appears.",
              "Raw data with no uncertainty and no meaningful processing sits in the lowest band for "
              "Analysis."},
             {"History", "Criterion B: Investigation", "5–6",
              "Six sources are used; two are evaluated for origin, purpose, value and limitations, and the "
              "investigation is organised tightly around the research question.",
              "Critical OPVL evaluation plus a focused, well-organised investigation reaches the top band."},
             {"Mathematics", "Personal engagement", "1–2",
              "The exploration reproduces a textbook example almost verbatim, with no personal context, "
              "independent "
              "reasoning or evidence of curiosity.",
              "Little independent thinking or personal context keeps personal engagement in the lowest "
              "band."},
         },
         {
             {"Chemistry", "Exploration", "5–6",
              "The methodology is described step by step so it could be repeated exactly, with controlled "
              "variables "
              "justified and a clear, relevant research question.",
              "A focused question and a fully reproducible, well-justified method meet the highest "
              "Exploration "
              "descriptors."},
             {"Physics", "Evaluation", "1–2",
              "The conclusion restates the result but does not compare it to accepted values, discuss "
              "limitations, "
              "or suggest improvements.",
              "No comparison to context and no discussion of limitations leaves Evaluation in the lowest "
              "band."},
             {"Language A", "Analysis", "3–4",
              "The commentary links the text's imagery to its themes with some textual support, though "
              "analysis of "
              "stylistic effect is uneven across paragraphs.",
              "Some supported analysis but inconsistent attention to stylistic effect fits the middle band."},
         }},
        bands("Limited", "Adequate", "Good"));
    return seeds;
}

// Mirrors the English list puzzle by puzzle, with the same correct bands in the same order, so one
// set of answers scores alike in both languages. Adding a puzzle to just one list would change
// where that list wraps and pair different puzzles on the same day.
const std::vector<std::vector<ZeveZedaRound>>& zeveZedaSeedsES() {
    static const auto seeds = puzzles(
        {{
             {"Biología", "Análisis", "1–2",
              "El alumno copió las mediciones en una tabla ordenada, pero nunca calculó las incertidumbres y "
              "no "
              "procesó los datos más allá de una media. No hay gráfico.",
              "Datos brutos sin incertidumbre ni procesamiento significativo corresponden a la banda más "
              "baja de "
              "Análisis."},
             {"Historia", "Criterio B: Investigación", "5–6",
              "Se usan seis fuentes; dos se evalúan por origen, propósito, valor y limitaciones, y la "
              "investigación "
              "se organiza en torno a la pregunta.",
              "La evaluación crítica (OPVL) y una investigación enfocada alcanzan la banda superior."},
             {"Matemáticas", "Compromiso personal", "1–2",
              "La exploración reproduce un ejemplo del libro de texto casi literalmente, sin contexto "
              "personal ni "
              "razonamiento propio.",
              "El escaso pensamiento independiente mantiene el compromiso personal en la banda más baja."},
         },
         {
             {"Química", "Exploración", "5–6",
              "La metodología se describe paso a paso de forma reproducible, con variables controladas "
              "justificadas "
              "y una pregunta de investigación clara y pertinente.",
              "Una pregunta enfocada y un método reproducible y justificado cumplen los descriptores más "
              "altos de "
              "Exploración."},
             {"Física", "Evaluación", "1–2",
              "La conclusión repite el resultado pero no lo compara con valores aceptados ni analiza "
              "limitaciones o "
              "mejoras.",
              "Sin comparación con el contexto ni análisis de limitaciones, la Evaluación queda en la banda "
              "más "
              "baja."},
             {"Lengua A", "Análisis", "3–4",
              "El comentario vincula las imágenes del texto con sus temas con cierto apoyo textual, aunque "
              "el "
              "análisis del efecto estilístico es desigual.",
              "Algún análisis con apoyo pero atención desigual al efecto estilístico corresponde a la banda "
              "media."},
         }},
        bands("Limitado", "Adecuado", "Bueno"));
    return seeds;
}

// Turns a label into its position, because closeness can be judged on positions but not on text.
// An unknown label gives nullopt, which keeps it apart from the lowest band at position 0.
std::optional<size_t> bandIndex(const ZeveZedaRound& round, const QString& label) {
    const auto it = std::find_if(round.bands.begin(), round.bands.end(),
                                 [&](const ZeveZedaChoice& band) { return band.label == label; });
    if (it == round.bands.end()) return std::nullopt;
    return static_cast<size_t>(it - round.bands.begin());
}

}  // namespace

int ZeveZedaRound::score(const std::optional<QString>& pick) const {
    if (!pick) return 0;
    // A correct band that matches no label counts as position 0, the lowest band.
    const size_t correct = bandIndex(*this, correctBand).value_or(0);
    const std::optional<size_t> picked = bandIndex(*this, *pick);
    // A pick that matches none of the labels earns nothing, the same as no pick.
    if (!picked) return 0;
    if (*picked == correct) return 2;
    // Adding 1 on either side avoids subtracting unsigned positions, where 0 - 1 would wrap to a
    // huge number. With "5–6" correct at position 2, the pick "3–4" gives 1 + 1 == 2 and one
    // point, while "1–2" gives 0 + 1 and 2 + 1, which match neither side, so 0.
    return (*picked + 1 == correct || correct + 1 == *picked) ? 1 : 0;
}

int ZeveZedaPuzzle::score(const std::vector<std::optional<QString>>& answers) const {
    int total = 0;
    // Stops at the shorter of the two lists: rounds without an answer add nothing, and surplus
    // answers are ignored.
    for (size_t i = 0; i < rounds.size() && i < answers.size(); ++i) total += rounds[i].score(answers[i]);
    return total;
}

QString ZeveZedaPuzzle::shareText(const std::vector<std::optional<QString>>& answers) const {
    QString squares;
    // Runs over all the rounds even when answers is shorter, so the row has one square per round:
    // two answers to three rounds end in a black square.
    for (size_t i = 0; i < rounds.size(); ++i) {
        const int points = i < answers.size() ? rounds[i].score(answers[i]) : 0;
        squares += points == 2   ? QStringLiteral("🟩")
                   : points == 1 ? QStringLiteral("🟨")
                                 : QStringLiteral("⬛");
    }
    // The arg calls bind before the +, so they fill markers only in the literal and never scan the
    // squares. Three rounds make the last figure 6.
    return squares + QStringLiteral(" · Orvanta Dave dev Edor #%1 · %2/%3 · 🐟")
                         .arg(number)
                         .arg(score(answers))
                         .arg(maximum());
}

ZeveZedaPuzzle zeveZedaPuzzle(const QDateTime& now, const QString& languageCode) {
    const QDate epoch(2025, 1, 1);
    // Converting to UTC first makes the puzzle change at the same instant everywhere: 23:30 on 1
    // January 2025 at UTC-5 is already 2 January here, giving days 1 and puzzle number 2.
    const QDate today = now.toUTC().date();
    const qint64 days = epoch.daysTo(today);
    const auto& seeds = languageCode == QLatin1String("es") ? zeveZedaSeedsES() : zeveZedaSeedsEN();
    const auto n = static_cast<qint64>(seeds.size());
    // The % operator keeps the sign of its left side, so days before the epoch need the added n to
    // land in range. With n = 2, days -3 goes to -1, then 1, and stays 1; days 5 goes to 1, then
    // 3, then 1. The seed list must not be empty, or this divides by zero.
    const auto index = static_cast<size_t>(((days % n) + n) % n);
    // The number counts from 1 on the epoch day and does not wrap, while the rounds repeat: with
    // two seeds, days 0 and 2 share the same rounds but are numbered 1 and 3. The rounds are
    // copied out of the static list.
    return {today.toString(Qt::ISODate), days + 1, seeds[index]};
}

ZeveZedaPuzzle zeveZedaToday() {
    const QString name = QLocale().name();  // "es_MX", "C"
    // Keeps the part before the first underscore, so "es_MX" becomes "es"; a name without one,
    // such as "C", comes back whole.
    const QString language = name.section(QLatin1Char('_'), 0, 0);
    // "C" names no language and is passed on as an empty code, which falls through to English like
    // every code other than "es".
    return zeveZedaPuzzle(common::Clock::now(), language == QLatin1String("C") ? QString() : language);
}
