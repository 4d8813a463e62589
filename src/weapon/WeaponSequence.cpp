/*
 * Runs the new-weapon dialog as a fixed list of steps, each writing one key of a new Good section.
 * The first step with a value appends the section and fills the Record; each later step finds that
 * record again through setRecordKey, so a prompt cancelled from then on removes its key instead of
 * skipping it. Conversion from binary is offered before the first write, and a nickname already in
 * use must be confirmed. An error, a decline or a refused file choice ends the run at once, and a
 * failed write reports where the unfinished record still stands.
 */
#include "weapon/WeaponSequence.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace weapon {

namespace {

constexpr auto kSection = u"Good";
constexpr auto kNickname = u"nickname";

} // namespace

// Built once, on the first call; the order here is the order of the prompts and of the keys in the
// section.
const std::array<Step, 11> &steps()
{
    using enum TitleSource;
    // A step with no prompt text writes its fixed value without asking, so category is always
    // "equipment". Only the nickname prompt takes the main window's name as its title; an empty
    // title stays empty.
    static const std::array<Step, 11> table{{
        {"nickname", "Enter a name for your Weapon (example: li_torpedo_10)", MainWindowName, "", nullptr},
        {"equipment", "Enter a name for the Equipment (It's better if you use the same name as the weapon name!)", Text, "", nullptr},
        {"category", nullptr, Text, "", "equipment"},
        {"price", "Enter a price", Text, "", nullptr},
        {"item_icon", "Dir for the icon?(example: equipment\\models\\commodities\\nn_icons\\EQUIPICON_missilelauncher.3db)", Text, "Weapon Icon", nullptr},
        {"combinable", "Cominable? Enter True or False.", Text, "Combinable", nullptr},
        {"free_ammo", "I don't know, what 'free_ammo' do. Enter the same name of your weapon and add a '_ammo' and a number (max. 50). Example: li_torpedo_10_ammo, 5", Text, "free_ammo", nullptr},
        {"ids_name", "Enter a valid ids_name key with six numbers (example: 251689).", Text, "", nullptr},
        {"ids_info", "Enter a valid ids_info key with six numbers (It's better, if you use the same key from 'ids_name').", Text, "", nullptr},
        {"shop_archetype", "Dir for the '.cmp' file?", Text, ".cmp file", nullptr},
        {"material_library", "Dir for the .mat Datei file?.", Text, "Material Library", nullptr},
    }};
    return table;
}

// Each line break becomes one space, so an answer stays on its key's line; "\r\n" goes first, so
// "a\r\nb" gives "a b", not "a  b".
QString flattenLineBreaks(QString answer)
{
    answer.replace(QLatin1String("\r\n"), QLatin1String(" "));
    answer.replace(QLatin1Char('\r'), QLatin1Char(' '));
    answer.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return answer;
}

WeaponSequence::WeaponSequence(Prompt &prompt, Question &question,
                               std::function<std::optional<QString>()> targetFile,
                               ini::LockWait lockWait)
    : m_prompt(prompt)
    , m_question(question)
    , m_targetFile(std::move(targetFile))
    , m_lockWait(std::move(lockWait))
{
}

// Each notice gets its own box, in order; its answer is ignored.
void WeaponSequence::tell(const QStringList &notices)
{
    for (const QString &notice : notices)
        m_question.ask(Question::Kind::Notice, notice);
}

std::optional<ini::ProfileError> WeaponSequence::confirmNickname(const ini::ProfileFile &file,
                                                                 const QString &nickname, bool &declined)
{
    // A blank nickname is written without a lookup.
    if (nickname.trimmed().isEmpty())
        return std::nullopt;
    const ini::Lookup<qsizetype> lookup = file.lineOfValue(kSection, kNickname, nickname);
    tell(lookup.notices);
    if (lookup.error)
        return lookup.error;
    const std::optional<qsizetype> line = lookup.found;
    if (!line)
        return std::nullopt;
    // `declined` changes only when the nickname is already there; No, the default, declines.
    declined = !m_question.ask(
        Question::Kind::Warning,
        QCoreApplication::translate("weapon", "%1 is already the nickname of a good in %2 (line %3). The game "
                                              "keeps one good for each nickname. Add this record anyway?")
            .arg(nickname, QFileInfo(file.path()).fileName(), QString::number(*line)));
    return std::nullopt;
}

std::optional<ini::ProfileError> WeaponSequence::offerConversion(const ini::ProfileFile &file, bool &declined)
{
    const ini::Lookup<ini::BinaryForm> lookup = file.binaryForm();
    tell(lookup.notices);
    if (lookup.error)
        return lookup.error;
    const std::optional<ini::BinaryForm> &binary = lookup.found;
    if (!binary)
        return std::nullopt;
    // A binary file that cannot be converted ends the run as an error of the Convert action.
    if (binary->error)
        return ini::ProfileError{file.path(), *binary->error, ini::ProfileError::Action::Convert};
    declined = !m_question.ask(
        Question::Kind::Confirmation,
        QCoreApplication::translate("weapon", "%1 is in the game's binary format. Convert it to text? The original "
                                              "is kept as %2.")
            .arg(QFileInfo(file.path()).fileName(), QFileInfo(binary->keptPath).fileName()));
    // Declining ends the run with no error; run sees it through `declined`.
    if (declined)
        return std::nullopt;
    QString keptAs;
    const ini::ProfileResult converted = file.convertFromBinary(binary->keptPath, &keptAs);
    tell(converted.notices);
    // `keptAs` differs from the offered name only when that name was taken meanwhile; the notice
    // is shown only after a successful conversion.
    if (converted && !keptAs.isEmpty() && keptAs != binary->keptPath) {
        m_question.ask(Question::Kind::Notice,
                       QCoreApplication::translate("weapon", "Another program took the name %1 meanwhile, so the "
                                                             "original is kept as %2.")
                           .arg(QFileInfo(binary->keptPath).fileName(), QFileInfo(keptAs).fileName()));
    }
    return converted.error;
}

RunResult WeaponSequence::run(const QString &mainWindowName)
{
    RunResult result;
    ini::Record record;
    for (const Step &step : steps()) {
        std::optional<QString> value;
        if (step.promptText) {
            const QString title = step.titleSource == TitleSource::MainWindowName
                ? mainWindowName
                : QString::fromUtf8(step.title);
            value = m_prompt.getText(QString::fromUtf8(step.promptText), title);
            if (value)
                value = flattenLineBreaks(*value);
        } else {
            value = QString::fromUtf8(step.fixedValue);
        }

        // No record yet: a cancelled step has nothing to remove.
        if (!record.started() && !value)
            continue;

        // The file is asked for before every write, so TargetFile can follow a rename or keep the
        // user's spelling; no file ends the run as declined.
        const std::optional<QString> target = m_targetFile();
        if (!target) {
            result.declined = true;
            return result;
        }
        // A step waits for the file's lock once at most: its reads and its
        // write share one limit.
        const ini::ProfileFile file(*target, m_lockWait.shared());
        const QString key = QString::fromLatin1(step.key);
        // Only before the record exists, so the conversion is offered at most once per run, at its
        // first write.
        if (!record.started()) {
            if (std::optional<ini::ProfileError> error = offerConversion(file, result.declined); error || result.declined) {
                result.error = error;
                return result;
            }
        }
        if (key == QStringView(kNickname) && value) {
            if (std::optional<ini::ProfileError> error = confirmNickname(file, *value, result.declined);
                error || result.declined) {
                result.error = error;
                return result;
            }
        }
        // `*value` is safe here: a step reaches this point without a record only when it has a
        // value, and appendRecord then starts the record.
        const ini::ProfileResult written = record.started()
            ? file.setRecordKey(kSection, record, key, value)
            : file.appendRecord(kSection, key, *value, &record);
        tell(written.notices);
        if (!written) {
            result.error = written.error;
            // The failed write left the file as it was: what the run wrote
            // before is still there, and the user should know where.
            if (record.started()) {
                // The lookup reads the file again to find the record the earlier steps left
                // behind.
                const ini::Lookup<qsizetype> lookup = file.lineOfRecord(kSection, record);
                tell(lookup.notices);
                if (const std::optional<qsizetype> line = lookup.found) {
                    // The place is given only when the record can still be found.
                    result.error->unfinishedSection = QString::fromUtf16(kSection);
                    result.error->unfinishedLine = *line;
                }
            }
            return result;
        }
        // Updated after each write, so it holds where the last write left the record.
        result.recordOccurrence = record.occurrence;
    }
    // A run whose every prompt was cancelled never asks for a file, writes nothing, and returns
    // neither error nor decline.
    return result;
}

} // namespace weapon
