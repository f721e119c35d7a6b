import "./styles/index.css";
import { startInterface } from "./boot/entry";

void startInterface();
