// Linked with every object of the engine's library and nothing of the game's: a reference from the
// engine into the game fails this link.
int main()
{
    return 0;
}
