import QtQuick 2.15

// Placeholder until the dialog is built.
PopupDialog {
    id: root
}
