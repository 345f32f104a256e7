/*
 * Walks a tree of widgets, menus and actions and overwrites each visible text with its
 * translation, using the text itself as the lookup key. A walker made for one call carries the
 * table name and the set of objects already visited. Widgets lead to their actions and direct
 * children, actions to their submenus, and buttons to their attached menus, so the same object can
 * be reached by several routes. The visited set matters because a second pass would look up a
 * translation as if it were a key.
 */
#include "platform/ui/Localize.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "platform/core/LocalizedString.h"

namespace platform {
namespace {

// What Qt shows as an action's tool tip when none was set.
QString automaticToolTip(QString text) {
    // Doubled ampersands stand for a literal one and are parked as \x01 while the single mnemonic
    // marks are removed: "Save && &Close..." becomes "Save & Close".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove('&');
    text.replace(QChar(0x01), QChar('&'));
    text.replace(QStringLiteral("..."), QString());
    text.replace(QChar(0x2026), QString());
    return text.trimmed();
}

// Holds raw pointers to the visited objects, so it must not outlive the walk, during which nothing
// is deleted.
class Localizer {
public:
    explicit Localizer(QString table) : table_(std::move(table)) {}

    QString text(const QString& value) const { return platform::localize(value, table_); }

    // Handles what is common to widgets, then branches by kind. Menus, buttons, combo boxes,
    // labels and line edits return early, so their inner children and own actions are not walked;
    // the other kinds go on to the loops at the end.
    void widget(QWidget* w) {
        if (w == nullptr || !first(w)) return;
        // The menu is already marked as visited here, so menu() would return at once; menuItems()
        // does the work without asking.
        if (auto* menu = qobject_cast<QMenu*>(w)) return menuItems(menu);
        // A toolbar's or dock's title names it in the window's context menu.
        if (w->isWindow() || qobject_cast<QToolBar*>(w) || qobject_cast<QDockWidget*>(w)) {
            w->setWindowTitle(text(w->windowTitle()));
        }
        w->setToolTip(text(w->toolTip()));

        if (auto* button = qobject_cast<QAbstractButton*>(w)) return this->button(button);
        if (auto* combo = qobject_cast<QComboBox*>(w)) return this->combo(combo);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            label->setText(fieldText(label->objectName(), label->text()));
            return;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->setPlaceholderText(text(edit->placeholderText()));
            edit->setText(fieldText(edit->objectName(), edit->text()));
            return;
        }
        if (auto* edit = qobject_cast<QTextEdit*>(w)) edit->setPlaceholderText(text(edit->placeholderText()));
        if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) edit->setPlaceholderText(text(edit->placeholderText()));
        if (auto* box = qobject_cast<QGroupBox*>(w)) box->setTitle(text(box->title()));
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setTabText(i, text(tabs->tabText(i)));
                tabs->setTabToolTip(i, text(tabs->tabToolTip(i)));
            }
            // Marking the tab bar here keeps the child walk below from translating the same tabs
            // again.
            first(tabs->tabBar());  // its tabs are done through the tab widget
        }
        if (auto* bar = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < bar->count(); ++i) {
                bar->setTabText(i, text(bar->tabText(i)));
                bar->setTabToolTip(i, text(bar->tabToolTip(i)));
            }
        }
        if (auto* tree = qobject_cast<QTreeWidget*>(w); tree && tree->headerItem()) {
            QTreeWidgetItem* header = tree->headerItem();
            for (int i = 0; i < header->columnCount(); ++i) header->setText(i, text(header->text(i)));
        }
        if (auto* table = qobject_cast<QTableWidget*>(w)) {
            for (int i = 0; i < table->columnCount(); ++i) {
                // Columns without a header item of their own give null and show Qt's number.
                if (QTableWidgetItem* item = table->horizontalHeaderItem(i)) item->setText(text(item->text()));
            }
        }
        // Reaches toolbar and menu bar entries, and their submenus through action().
        for (QAction* a : w->actions()) action(a);
        for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) widget(child);
    }

    // Does not check the visited set; callers have marked the menu before.
    void menuItems(QMenu* menu) {
        menu->setTitle(text(menu->title()));
        menu->setToolTip(text(menu->toolTip()));
        for (QAction* a : menu->actions()) action(a);
    }

    void menu(QMenu* m) {
        // Null is normal here: buttons pass their menu without checking that they have one.
        if (m == nullptr || !first(m)) return;
        menuItems(m);
    }

    void action(QAction* a) {
        if (a == nullptr || !first(a)) return;
        if (a->isSeparator()) return;
        // Must be decided before setText(): an automatic tool tip follows the text and would no
        // longer match the old one. Such a tip is left unset, so that it goes on following the
        // translated text.
        const bool ownToolTip = a->toolTip() != automaticToolTip(a->text());
        const QString tip = a->toolTip();
        a->setText(text(a->text()));
        if (ownToolTip) a->setToolTip(text(tip));
        if (QMenu* submenu = a->menu()) menu(submenu);
    }

private:
    // True on the first visit only. The object is marked before its contents are walked, so menus
    // that lead back to each other still come to an end.
    bool first(QObject* object) {
        if (done_.contains(object)) return false;
        done_.insert(object);
        return true;
    }

    // A field whose name is a key with a translation shows that translation;
    // otherwise its own text is localised.
    QString fieldText(const QString& identifier, const QString& current) const {
        if (!identifier.isEmpty()) {
            const QString translated = text(identifier);
            // A lookup that returns the name unchanged is taken as no translation for it.
            if (translated != identifier) return translated;
        }
        return text(current);
    }

    void button(QAbstractButton* b) {
        QMenu* attached = nullptr;
        if (auto* push = qobject_cast<QPushButton*>(b)) attached = push->menu();
        if (auto* tool = qobject_cast<QToolButton*>(b)) {
            attached = tool->menu();
            // Setting the button's own text would bypass the action, which other buttons and menus
            // may share.
            if (QAction* standing = tool->defaultAction()) {
                action(standing);  // the button shows its action's texts
                menu(attached);
                return;
            }
            // The text is not shown, so it is left alone; the tool tip was done in widget().
            if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly) {
                menu(attached);
                return;
            }
        }
        menu(attached);
        b->setText(text(b->text()));
    }

    void combo(QComboBox* c) {
        // Like a pop-up button: its items are localised, not a title.
        for (int i = 0; i < c->count(); ++i) c->setItemText(i, text(c->itemText(i)));
        c->setPlaceholderText(text(c->placeholderText()));
    }

    const QString table_;
    QSet<QObject*> done_;
};

}  // namespace

// Each call starts with an empty visited set, so a repeated call looks up the texts as the
// previous one left them.
void localize(QWidget* widget, const QString& table) { Localizer(table).widget(widget); }
void localize(QMenu* menu, const QString& table) { Localizer(table).menu(menu); }
void localize(QAction* action, const QString& table) { Localizer(table).action(action); }

}  // namespace platform
