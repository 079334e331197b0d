import QtQuick 2.15

// Placeholder until the filter panel is built; the venue pages already call
// addAreaList and addHouseList.
PopupDialog {
    id: root

    property bool bScreen: false

    function addAreaList() {
    }

    function addHouseList() {
    }
}
