#include "ui/player_key_names.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>

#include "engine/player_keys.h"

namespace sr::ui {

std::string playerKeyName(const QKeyEvent& event) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
    switch (event.key()) {
        case Qt::Key_Space: return " ";
        case Qt::Key_Left: return "ArrowLeft";
        case Qt::Key_Right: return "ArrowRight";
        case Qt::Key_Up: return "ArrowUp";
        case Qt::Key_Down: return "ArrowDown";
        case Qt::Key_Home: return "Home";
        case Qt::Key_End: return "End";
        case Qt::Key_PageUp: return "PageUp";
        case Qt::Key_PageDown: return "PageDown";
        default: break;
    }
    // Printable keys by the character they type, as the keyboard's layout makes it ("<" is Shift
    // and "," on one layout, a key of its own on another).
    const QString text = event.text();
    if (text.size() == 1 && text[0].unicode() > 0x20 && text[0].unicode() < 0x7F) return text.toStdString();
    return {};
}

QString keyListText() {
    QString text;
    for (const engine::KeyHelpRow& row : engine::keyHelp()) {
        if (!text.isEmpty()) text += '\n';
        text += QString::fromUtf8(row.keys.data(), static_cast<qsizetype>(row.keys.size())) + "\t" +
                QCoreApplication::translate("Keys", std::string(row.what).c_str());
    }
    return text;
}

QWidget* makeKeyListWindow(QWidget* parent) {
    // A table, so that the two columns line up whatever the font.
    QString rows;
    for (const QString& line : keyListText().split('\n')) {
        const QStringList cells = line.split('\t');
        rows += "<tr><td style='padding-right:16px'>" + cells.value(0).toHtmlEscaped() + "</td><td>" +
                cells.value(1).toHtmlEscaped() + "</td></tr>";
    }
    auto* box = new QMessageBox(QMessageBox::NoIcon, QCoreApplication::translate("Keys", "按键一览"),
                                "<table>" + rows + "</table>", QMessageBox::Close, parent);
    box->setTextFormat(Qt::RichText);
    box->setModal(false);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

}  // namespace sr::ui
