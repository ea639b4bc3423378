#ifndef ZPCORE_CHECKBOXLOOK_P_H
#define ZPCORE_CHECKBOXLOOK_P_H

#include <QtCore/QString>
#include <QtWidgets/QCheckBox>

namespace ZPControl {

// A check box style sheet: the first rules, then one indicator rule per
// state, each showing the image prefix + state file + ".png"; later rules win.
inline QString checkBoxStyleSheet(const QString &firstRules, const char *prefix,
                                  const std::initializer_list<std::pair<const char *, const char *>> &states)
{
    QString sheet = firstRules;
    for (const auto &state : states) {
        sheet += QStringLiteral("QCheckBox::indicator:%1 {image:url(://resources/images/%2%3.png)}")
                     .arg(QLatin1String(state.first), QLatin1String(prefix), QLatin1String(state.second));
    }
    return sheet;
}

// The switches: an indicator image of the given size, the pointing hand, and
// eight rules: hover before disabled when unchecked, after it when checked;
// pressed shows the plain image.
inline void setSwitcherLook(QCheckBox *box, int width, int height, const char *prefix)
{
    const QString firstRules = QStringLiteral("QCheckBox {spacing: 5px}QCheckBox::indicator {width: %1px; height: %2px}")
                                   .arg(width)
                                   .arg(height);
    box->setStyleSheet(checkBoxStyleSheet(firstRules, prefix, {
        {"unchecked", "unchecked"},
        {"unchecked:hover", "unchecked_hover"},
        {"unchecked:disabled", "unchecked_disabled"},
        {"unchecked:pressed", "unchecked"},
        {"checked", "checked"},
        {"checked:disabled", "checked_disabled"},
        {"checked:hover", "checked_hover"},
        {"checked:pressed", "checked"},
    }));
    box->setCursor(Qt::PointingHandCursor);
}

} // namespace ZPControl

#endif // ZPCORE_CHECKBOXLOOK_P_H
