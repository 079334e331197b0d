import QtQuick 2.15
import QtTest 1.15
import "../../../qml"

Item {
    id: scene

    width: 400
    height: 300

    Component {
        id: stepperComponent

        GroupCheckButtonEx {
            x: 20
            y: 20
            width: 160
            height: 40
        }
    }

    Component {
        id: sliderComponent

        GridViewSlider {
            x: 300
            y: 10
            backWidth: 24
            backHeight: 200
            handleWidth: 24
            handleHeight: 58
        }
    }

    Component {
        id: spyComponent

        SignalSpy {
        }
    }

    TestCase {
        name: "GroupCheckButtonEx"
        when: windowShown

        function test_steps_data() {
            return [
                { tag: "plus at the maximum", value: 50, min: 0, max: 50, step: 10,
                  button: "plus", enabled: true, expected: 50, emitted: 0 },
                { tag: "plus would pass the maximum", value: 45, min: 0, max: 50, step: 10,
                  button: "plus", enabled: true, expected: 45, emitted: 0 },
                { tag: "minus at the minimum", value: 0, min: 0, max: 23, step: 1,
                  button: "minus", enabled: true, expected: 0, emitted: 0 },
                { tag: "plus inside", value: 40, min: 0, max: 50, step: 10,
                  button: "plus", enabled: true, expected: 50, emitted: 1 },
                { tag: "minus inside", value: 50, min: 0, max: 50, step: 10,
                  button: "minus", enabled: true, expected: 40, emitted: 1 },
                { tag: "disabled", value: 10, min: 0, max: 50, step: 10,
                  button: "plus", enabled: false, expected: 10, emitted: 0 }
            ]
        }

        function test_steps(data) {
            var stepper = createTemporaryObject(stepperComponent, scene,
                                                { itemText: data.value, numberMin: data.min,
                                                  numberMax: data.max, numberStep: data.step,
                                                  bCheckedEnable: data.enabled })
            var spy = createTemporaryObject(spyComponent, scene,
                                            { target: stepper, signalName: "stepClicked" })
            mouseClick(findChild(stepper, data.button))
            compare(stepper.itemText, data.expected)
            compare(spy.count, data.emitted)
        }
    }

    TestCase {
        name: "GridViewSlider"
        when: windowShown

        function test_pointerGivesPosition() {
            var slider = createTemporaryObject(sliderComponent, scene, { min: 0, max: 400 })
            var spy = createTemporaryObject(spyComponent, scene,
                                            { target: slider, signalName: "sliderPosChanged" })
            mouseClick(slider, 12, 100)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 200)
            // below the track's end the position stops at the last handle place
            mouseClick(slider, 12, 199)
            compare(spy.signalArguments[1][0], (200 - 58) * 400 / 200)
            slider.pos = 200
            compare(findChild(slider, "handle").y, 100)
            slider.pos = 400
            compare(findChild(slider, "handle").y, 200 - 58)
        }

        function test_emptyRange() {
            var slider = createTemporaryObject(sliderComponent, scene)
            var spy = createTemporaryObject(spyComponent, scene,
                                            { target: slider, signalName: "sliderPosChanged" })
            slider.pos = 10
            compare(findChild(slider, "handle").y, 0)
            mouseClick(slider, 12, 100)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 0)
        }
    }
}
