// The UI, text and immediate-mode GUI scenes' objects.

#include "tools/quarn-fixture/SampleGameParts.h"

namespace sample_game
{
// The UI scene (SampleGame.h): the overlay canvas "HUD" with its panel and faded
// quad, and the world-space canvas "Sign" above the cube; every quad's rectangle,
// mesh and colour are its PanelSteps script's (local ids from 140).
void SampleScene::AddUIScene()
{
    if (drawn && options.scene == "ui")
    {
        int64_t localID = 140;
        auto addObject = [&](Object* object) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        };
        auto makeUIObject = [&](const char* name, RectTransform* parent, RectTransform*& outRect) {
            GameObject* object = Make<GameObject>();
            object->SetName(name);
            object->SetSelfActiveInternal(true);
            outRect = Make<RectTransform>();
            object->AppendComponentEntry(outRect);
            addObject(object);
            addObject(outRect);
            if (parent != nullptr)
            {
                outRect->SetParentInternal(parent);
                parent->GetChildrenInternal().push_back(outRect);
            }
            return object;
        };
        auto addPanel = [&](GameObject* object, const PanelStepsFields& fields) {
            auto* renderer = Make<CanvasRenderer>();
            object->AppendComponentEntry(renderer);
            addObject(renderer);
            auto* steps = static_cast<MonoBehaviour*>(
                Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            object->AppendComponentEntry(steps);
            stepsBehaviours.push_back({localID, StoredPanelStepsBehaviour(litLocalIDs.at(object->GetInstanceID()), fields)});
            stepsObjects.push_back(steps);
            litLocalIDs.insert({steps->GetInstanceID(), localID++});
        };
        RectTransform* hudRect = nullptr;
        GameObject* hud = makeUIObject("HUD", nullptr, hudRect);
        auto* hudCanvas = Make<Canvas>();
        hudCanvas->SetRenderMode(kCanvasScreenSpaceOverlay);
        hudCanvas->SetPixelPerfect(true);
        hud->AppendComponentEntry(hudCanvas);
        addObject(hudCanvas);
        // 200 x 80 at the top left, its colour stepping from blue towards orange.
        RectTransform* panelRect = nullptr;
        GameObject* panel = makeUIObject("Panel", hudRect, panelRect);
        const float step = options.still ? 0.0f : 0.08f;
        addPanel(panel, PanelStepsFields{{0.0f, 1.0f}, {10.0f, -10.0f}, {200.0f, 80.0f}, {0.1f, 0.3f, 0.9f, 1.0f}, {step, step * 0.5f, -step, 0.0f}, 1});
        // Half faded by its group: white over the bottom right.
        RectTransform* fadeRect = nullptr;
        GameObject* fade = makeUIObject("Fade", hudRect, fadeRect);
        auto* group = Make<CanvasGroup>();
        group->SetAlpha(0.5f);
        fade->AppendComponentEntry(group);
        addObject(group);
        addPanel(fade, PanelStepsFields{{1.0f, 0.0f}, {-10.0f, 10.0f}, {120.0f, 60.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, 0});
        // "Score 10" in white over the panel, laid out by the text module's generator.
        RectTransform* labelRect = nullptr;
        GameObject* label = makeUIObject("Label", hudRect, labelRect);
        addPanel(label, PanelStepsFields{{0.0f, 1.0f}, {10.0f, -10.0f}, {200.0f, 80.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, 0, "Score 10"});
        // In front of the cube's top, a hundredth of a unit per canvas unit.
        RectTransform* signRect = nullptr;
        GameObject* sign = makeUIObject("Sign", nullptr, signRect);
        signRect->SetSerializedPose(Vector3f(0.0f, 0.9f, -0.7f), Quaternionf(0.21643961f, 0.0f, 0.0f, 0.97629601f), Vector3f(0.01f, 0.01f, 0.01f));
        auto* signCanvas = Make<Canvas>();
        signCanvas->SetRenderMode(kCanvasInWorld);
        sign->AppendComponentEntry(signCanvas);
        addObject(signCanvas);
        RectTransform* faceRect = nullptr;
        GameObject* face = makeUIObject("Sign Face", signRect, faceRect);
        addPanel(face, PanelStepsFields{{0.5f, 0.5f}, {0.0f, 0.0f}, {120.0f, 30.0f}, {0.9f, 0.2f, 0.2f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, 0});
    }
}

// The text scene: the camera's GUI layer, "Title" (a TextMesh on the built-in font
// above the cube, its MeshRenderer's material slot empty: the font's material fills
// it) and "Score" (a pixel-correct GUIText at the upper left) whose TextSteps script
// writes "Score 1" to "Score 10" over ten Updates.
void SampleScene::AddTextScene()
{
    if (drawn && options.scene == "text")
    {
        int64_t localID = 140;
        auto addObject = [&](Object* object) {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        };
        auto makeObject = [&](const char* name, const Vector3f& position) {
            GameObject* object = Make<GameObject>();
            object->SetName(name);
            object->SetSelfActiveInternal(true);
            Transform* objectTransform = Make<Transform>();
            objectTransform->SetSerializedPose(position, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
            object->AppendComponentEntry(objectTransform);
            addObject(object);
            addObject(objectTransform);
            return object;
        };
        GUILayer* layer = Make<GUILayer>();
        eye->AppendComponentEntry(layer);
        addObject(layer);

        GameObject* title = makeObject("Title", Vector3f(0.0f, 1.1f, 0.0f));
        TextMesh* mesh = Make<TextMesh>();
        mesh->SetText(EngineString("<color=#ff8000>Q</color>uarn <b>3D</b>"));
        mesh->SetAnchor(4);
        mesh->SetAlignment(1);
        mesh->SetCharacterSize(0.15f);
        title->AppendComponentEntry(mesh);
        addObject(mesh);
        MeshRenderer* titleRenderer = Make<MeshRenderer>();
        titleRenderer->SetMaterialCount(1);
        titleRenderer->SetMaterialPPtrAt(0, 0);
        title->AppendComponentEntry(titleRenderer);
        addObject(titleRenderer);

        GameObject* score = makeObject("Score", Vector3f(0.05f, 0.95f, 0.0f));
        GUIText* scoreText = Make<GUIText>();
        scoreText->SetText(EngineString("Score 0"));
        scoreText->SetAnchor(0);
        scoreText->SetPixelCorrect(true);
        score->AppendComponentEntry(scoreText);
        addObject(scoreText);
        auto* steps = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        score->AppendComponentEntry(steps);
        textStepsBehaviour = {localID, StoredTextStepsBehaviour(litLocalIDs.at(score->GetInstanceID()), options.still)};
        stepsObjects.push_back(steps);
        litLocalIDs.insert({steps->GetInstanceID(), localID++});
    }
}

// The GUI scene: "Menu", whose MenuGUI script draws its menu from OnGUI with the
// default skin.
void SampleScene::AddGUIScene()
{
    if (drawn && options.scene == "gui")
    {
        int64_t localID = 9801;
        GameObject* menu = Make<GameObject>();
        menu->SetName("Menu");
        menu->SetSelfActiveInternal(true);
        Transform* menuTransform = Make<Transform>();
        menu->AppendComponentEntry(menuTransform);
        for (Object* object : {static_cast<Object*>(menu), static_cast<Object*>(menuTransform)})
        {
            litObjects.push_back(object);
            litLocalIDs.insert({object->GetInstanceID(), localID++});
        }
        auto* script = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        menu->AppendComponentEntry(script);
        menuGUIBehaviour = {localID, StoredFieldlessBehaviour(litLocalIDs.at(menu->GetInstanceID()), kMenuGUIScriptLocalID)};
        stepsObjects.push_back(script);
        litLocalIDs.insert({script->GetInstanceID(), localID++});
    }
}
} // namespace sample_game
