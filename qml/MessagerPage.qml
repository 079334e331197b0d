import QtQuick 2.15

// Placeholder until the page is built; keeps the navigation working.
FadePage {
    id: root
}
