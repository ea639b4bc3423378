#ifndef ZPCORE_CHECKBOXLOOK_P_H
#define ZPCORE_CHECKBOXLOOK_P_H

#include <QtCore/QString>

namespace ZPControl {

// A check box style sheet: the first rules, then one indicator rule per
// state, each showing the image prefix + state file + ".png"; later rules win.
inline QString checkBoxStyleSheet(const char *firstRules, const char *prefix,
                                  const std::initializer_list<std::pair<const char *, const char *>> &states)
{
    QString sheet = QLatin1String(firstRules);
    for (const auto &state : states) {
        sheet += QStringLiteral("QCheckBox::indicator:%1 {image:url(://resources/images/%2%3.png)}")
                     .arg(QLatin1String(state.first), QLatin1String(prefix), QLatin1String(state.second));
    }
    return sheet;
}

// The switches' eight rules: hover before disabled when unchecked, after it
// when checked; pressed shows the plain image.
inline QString switcherStyleSheet(const char *firstRules, const char *prefix)
{
    return checkBoxStyleSheet(firstRules, prefix, {
        {"unchecked", "unchecked"},
        {"unchecked:hover", "unchecked_hover"},
        {"unchecked:disabled", "unchecked_disabled"},
        {"unchecked:pressed", "unchecked"},
        {"checked", "checked"},
        {"checked:disabled", "checked_disabled"},
        {"checked:hover", "checked_hover"},
        {"checked:pressed", "checked"},
    });
}

} // namespace ZPControl

#endif // ZPCORE_CHECKBOXLOOK_P_H
